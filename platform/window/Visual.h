#pragma once

// How a window is to be shown on an X screen: the visual it is made with, so that what is drawn
// shows as drawn, and the scale, so that it keeps its size on the screen.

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

// The largest scale a window is shown at; more would not fit any screen.
constexpr int kMaxScale = 8;

// How many screen pixels a side each of a form's pixels takes: GdkScale (the GDK_SCALE
// variable) where it is a whole number from 1 to kMaxScale, else XftDpi (the desktop's Xft.dpi
// setting) over 96, rounded down, within 1 to kMaxScale; 1 when neither is given or usable.
int ChooseScale(const char* GdkScale, const char* XftDpi);

} // namespace platform

namespace platform {

// Where a window opens on a screen, in screen pixels, and at what scale.
struct TPlacement {
    int Scale = 1;
    int X = 0, Y = 0;
    bool operator==(const TPlacement&) const = default;
};

// A form of Width x Height placed at Left, Top, shown at Scale at most: the scale is lowered
// until the client area fits the screen (1 where none does), and the place, Scale times the
// form's, is moved back as far as the window then fits.
TPlacement PlaceWindow(int Scale, int Left, int Top, int Width, int Height, int ScreenWidth,
                       int ScreenHeight);

} // namespace platform
