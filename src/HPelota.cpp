#include "HPelota.h"

#include <cstdlib>

namespace {

constexpr int kChannelBound = 255; // each colour channel is 0..254
constexpr int kRadiusBound = 40;   // the radius is 1..40
constexpr int kSpeed = 5;          // pixels per step on each axis
constexpr unsigned kPauseMs = 10;  // after each step

} // namespace

// std::rand is not safe to share between threads; every draw is made on the main thread, in
// the workers' constructors, which FormCreate runs one after another.
int Random(int N) {
    return N == 0 ? 0 : std::rand() % N;
}

THebraPelota::THebraPelota(platform::TPaintBox& PaintBox) {
    SetPriority(platform::tpNormal);
    SetFreeOnTerminate(true);
    // One draw after another, in this order: the four balls of a run come from one sequence.
    const int Red = Random(kChannelBound);
    const int Green = Random(kChannelBound);
    const int Blue = Random(kChannelBound);
    const platform::TColor Color = platform::TColor(Red | (Green << 8) | (Blue << 16));
    // The place is not checked against the size: the first step pulls a ball back inside.
    const int X = Random(PaintBox.Width());
    const int Y = Random(PaintBox.Height());
    const int Radius = Random(kRadiusBound) + 1;
    const int Vertical = Random(2) + 1;          // dirDown or dirUp
    const int Horizontal = (Random(2) + 1) << 2; // dirRight or dirLeft
    Ball = std::make_unique<TPelota>(PaintBox, Color, X, Y, Radius,
                                     TDirection(Vertical | Horizontal), kSpeed);
}

// Releases the ball; the paint box it drew on stays with its form.
THebraPelota::~THebraPelota() = default;

void THebraPelota::Execute() {
    while (!Terminated()) {
        Ball->Move();
        platform::Sleep(kPauseMs);
    }
}
