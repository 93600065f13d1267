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

// The Count balls of a run seeded with Seed on a paint box of Width x Height (the window opens
// with 431 x 338): the draws the program makes, one ball after another, each in this order:
// three channels, the place, the radius, then the vertical direction before the horizontal
// one, each of those down or right on an even draw. The program seeds with the time it
// starts at.
inline std::vector<TBall> BallsOf(unsigned Seed, int Width = 431, int Height = 338, int Count = 4) {
    std::srand(Seed);
    std::vector<TBall> Balls;
    for (int I = 0; I < Count; ++I) {
        TBall Ball{};
        Ball.Red = unsigned(std::rand() % 255);
        Ball.Green = unsigned(std::rand() % 255);
        Ball.Blue = unsigned(std::rand() % 255);
        Ball.X = Width == 0 ? 0 : std::rand() % Width;
        Ball.Y = Height == 0 ? 0 : std::rand() % Height;
        Ball.Radius = std::rand() % 40 + 1;
        Ball.DirY = std::rand() % 2 == 0 ? +1 : -1;
        Ball.DirX = std::rand() % 2 == 0 ? +1 : -1;
        Balls.push_back(Ball);
    }
    return Balls;
}

} // namespace testing_support

namespace xharness {
using testing_support::BallsOf;
using testing_support::TBall;
} // namespace xharness
