#pragma once

// The visual a window is made with on an X screen, so that what is drawn shows as drawn.

#include <optional>
#include <span>

namespace platform {

struct TVisual {
    unsigned long Id = 0;
    bool IsTrueColor = false; // fixed colours: no ramp or palette to fill first
    bool Drawable = false;    // its pixel layout is one the presenting can write
    bool Default = false;     // the screen's default visual
    int Depth = 0;
    int ColourBits = 0; // bits of red, green and blue together
};

// The screen's default visual when it is a TrueColor one that can be drawn on; otherwise the
// drawable TrueColor visual with the most colour bits (the shallower one, then the lower id, on
// a tie). None when the screen has no such visual.
std::optional<unsigned long> ChooseVisual(std::span<const TVisual> Visuals);

} // namespace platform
