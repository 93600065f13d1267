// The time between two steps of one ball while four run, as the program runs them: four ball
// workers on one paint box, and the start of each of the first ball's steps (its erase) read
// off the paint box's drawing. Prints the median, the 99th percentile and the maximum.
// Usage: step_period [SECONDS]   (default 10)

#include "HPelota.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBalls = 4;

double Milliseconds(Clock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

} // namespace

int main(int Argc, char** Argv) {
    const int Seconds = Argc > 1 ? std::atoi(Argv[1]) : 10;
    platform::TPaintBox Box("Box", 431, 338, platform::clWhite);
    std::vector<Clock::time_point> Draws; // every ellipse of the watched ball's size
    Draws.reserve(std::size_t(Seconds) * 400 + 1000);
    std::array<platform::TThreadPtr<THebraPelota>, kBalls> Workers;
    std::unique_lock Lock(Box.Canvas);
    // Balls are told apart by size, so the watched one must be the only one of its size.
    for (unsigned Seed = 1;; ++Seed) {
        std::srand(Seed);
        std::multiset<int> Radii;
        for (platform::TThreadPtr<THebraPelota>& Worker : Workers) {
            Worker = platform::NewThread<THebraPelota>(Box);
            Radii.insert(Worker->GetBall().GetRadius());
        }
        if (Radii.count(Workers[0]->GetBall().GetRadius()) == 1)
            break;
        for (platform::TThreadPtr<THebraPelota>& Worker : Workers)
            Worker->Terminate();
        Lock.unlock();
        for (platform::TThreadPtr<THebraPelota>& Worker : Workers)
            Worker.WaitFor();
        Lock.lock();
    }
    const int Side = 2 * Workers[0]->GetBall().GetRadius();
    platform::TSurface& Surface = Box.Surface();
    Surface.Damage().Clear(); // the balls of a refused seed may have drawn
    // Called with the drawing lock held, for the first drawing after the damage was cleared:
    // clearing it here makes that every drawing.
    Surface.SetDamageListener([&] {
        const platform::TRect Drawn = Surface.Damage().Rects()[0];
        Surface.Damage().Clear();
        if (Drawn.Right - Drawn.Left == Side && Drawn.Bottom - Drawn.Top == Side)
            Draws.push_back(Clock::now());
    });
    Lock.unlock();
    std::this_thread::sleep_for(std::chrono::seconds(Seconds));
    for (platform::TThreadPtr<THebraPelota>& Worker : Workers)
        Worker->Terminate();
    for (platform::TThreadPtr<THebraPelota>& Worker : Workers)
        Worker.WaitFor();

    // A step draws twice, erase then show; its start is every other drawing. The first steps
    // may be clipped while a ball is pulled inside, so they are left out.
    std::vector<double> Periods;
    for (std::size_t I = 4; I + 2 < Draws.size(); I += 2)
        Periods.push_back(Milliseconds(Draws[I + 2] - Draws[I]));
    if (Periods.empty()) {
        std::fputs("step_period: no steps seen\n", stderr);
        return 1;
    }
    std::sort(Periods.begin(), Periods.end());
    const auto At = [&](double Fraction) {
        return Periods[std::min(Periods.size() - 1,
                                std::size_t(Fraction * double(Periods.size())))];
    };
    std::printf("step period of one ball, four running, %zu steps: median %.3f ms, "
                "99th percentile %.3f ms, max %.3f ms\n",
                Periods.size(), At(0.5), At(0.99), Periods.back());
    return 0;
}
