#pragma once

// The balls a run of the program draws, worked out from its seed: the one statement of the
// recipe the tests hold the program to, from a single worker's draws to what the screen shows.

#include <cstdlib>
#include <vector>

namespace testing_support {

// A ball as it is drawn: its colour's channels, its place, its radius, and the way it goes
// (+1 right or down, -1 left or up).
struct TBall {
    unsigned Red, Green, Blue;
    int X, Y, Radius, DirX, DirY;
    // As the screen shows it.
    unsigned long Rgb() const { return (unsigned long)Red << 16 | Green << 8 | Blue; }
};

// The Count balls of a run on a paint box of Width x Height (the window opens with 431 x 338),
// Rand the next draw of the run's seeded generator: the draws the program makes, one ball after
// another, each in this order: three channels, the place, the radius, then the vertical
// direction before the horizontal one, each of those down or right on an even draw.
template <class TRand>
std::vector<TBall> BallsDrawn(TRand&& Rand, int Width = 431, int Height = 338, int Count = 4) {
    std::vector<TBall> Balls;
    for (int I = 0; I < Count; ++I) {
        TBall Ball{};
        Ball.Red = unsigned(Rand() % 255);
        Ball.Green = unsigned(Rand() % 255);
        Ball.Blue = unsigned(Rand() % 255);
        Ball.X = Width == 0 ? 0 : Rand() % Width;
        Ball.Y = Height == 0 ? 0 : Rand() % Height;
        Ball.Radius = Rand() % 40 + 1;
        Ball.DirY = Rand() % 2 == 0 ? +1 : -1;
        Ball.DirX = Rand() % 2 == 0 ? +1 : -1;
        Balls.push_back(Ball);
    }
    return Balls;
}
// Those of a run seeded with Seed, by this C library's generator: the program's on Linux. The
// program seeds with the time it starts at.
inline std::vector<TBall> BallsOf(unsigned Seed, int Width = 431, int Height = 338, int Count = 4) {
    std::srand(Seed);
    return BallsDrawn([] { return std::rand(); }, Width, Height, Count);
}

} // namespace testing_support

namespace xharness {
using testing_support::BallsDrawn;
using testing_support::BallsOf;
using testing_support::TBall;
} // namespace xharness
