#pragma once

// The balls a run of the program shows, worked out from its seed.

#include <cstdlib>
#include <vector>

namespace xharness {

// The colours and radii of the four balls of a run seeded with Seed, on the 431 x 338 paint
// box the window opens with: the draws the program makes, in its order (three channels, the
// place, the radius, the two directions). The program seeds with the time it starts at.
struct TBall {
    unsigned long Rgb;
    int Radius;
};
inline std::vector<TBall> BallsOf(unsigned Seed) {
    std::srand(Seed);
    std::vector<TBall> Balls;
    for (int I = 0; I < 4; ++I) {
        const unsigned long Red = unsigned(std::rand() % 255), Green = unsigned(std::rand() % 255),
                            Blue = unsigned(std::rand() % 255);
        std::rand(); // X
        std::rand(); // Y
        const int Radius = std::rand() % 40 + 1;
        std::rand(); // up or down
        std::rand(); // left or right
        Balls.push_back({Red << 16 | Green << 8 | Blue, Radius});
    }
    return Balls;
}

} // namespace xharness
