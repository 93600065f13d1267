#pragma once

#include "WaitUntil.h"
#include "platform/framework/Forms.h"
#include "platform/framework/Thread.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace testing_support {

// What a ball is made of, to compare balls by value.
struct TBallState {
    platform::TColor Color;
    int X, Y, Radius, DirX, DirY, Speed;
    bool operator==(const TBallState&) const = default;
};

// How a failure shows a ball: its colour, place, radius, way and speed.
inline void PrintTo(const TBallState& Ball, std::ostream* Out) {
    *Out << "{colour 0x" << std::hex << Ball.Color << std::dec << " at " << Ball.X << "," << Ball.Y
         << " radius " << Ball.Radius << " going " << Ball.DirX << "," << Ball.DirY << " speed "
         << Ball.Speed << "}";
}

template <class TBall> TBallState StateOf(const TBall& Ball) {
    return {Ball.GetColor(), Ball.GetX(),    Ball.GetY(),    Ball.GetRadius(),
            Ball.GetDirX(),  Ball.GetDirY(), Ball.GetSpeed()};
}

// A copy of every pixel, taken under the drawing lock.
inline std::vector<std::uint32_t> Snapshot(platform::TPaintBox& PaintBox) {
    std::scoped_lock Lock(PaintBox.Canvas);
    const platform::TSurface& Surface = PaintBox.Surface();
    std::vector<std::uint32_t> Pixels;
    for (int Y = 0; Y < Surface.Height(); ++Y)
        Pixels.insert(Pixels.end(), Surface.Row(Y), Surface.Row(Y) + Surface.Width());
    return Pixels;
}

// Lives as long as a ball worker needs for Steps of its steps: the same 10 ms pause, Steps
// times. A drawer that should have stopped has had all that time to show itself.
class TPacer : public platform::TThread {
public:
    explicit TPacer(int Steps) : m_steps(Steps) {}

protected:
    void Execute() override {
        for (int I = 0; I < m_steps; ++I)
            platform::Sleep(10);
    }

private:
    int m_steps;
};

inline void LetWorkersRun(int Steps) {
    platform::NewThread<TPacer>(Steps).WaitFor();
}

} // namespace testing_support
