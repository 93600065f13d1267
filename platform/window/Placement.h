#pragma once

// How a window keeps its size on a screen of many pixels to the inch, and where it opens.

#include <vector>

namespace platform {

// The largest scale a window is shown at; more would not fit any screen.
constexpr int kMaxScale = 8;

// How many screen pixels a side each of a form's pixels takes: GdkScale (the GDK_SCALE
// variable) where it is a whole number from 1 to kMaxScale, else XftDpi (the desktop's Xft.dpi
// setting) over 96, rounded down, within 1 to kMaxScale; 1 when neither is given or usable.
int ChooseScale(const char* GdkScale, const char* XftDpi);

// The scale on a screen of Dpi dots per inch: Dpi over 96, rounded down, within 1 to kMaxScale.
int ScaleForDpi(double Dpi);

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

// A part of a screen one monitor shows, in the screen's pixels.
struct TMonitor {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// The same on a screen that Monitors show, the primary one first: the window is placed, and
// its scale chosen, within the monitor that holds the form's place (Left, Top), or the primary
// one where none does, as PlaceWindow places it on a screen of that monitor's size; the place
// is in the screen's pixels. Each monitor counts as far as it lies on the screen; with none
// left, the whole screen is the monitor.
TPlacement PlaceWindow(int Scale, int Left, int Top, int Width, int Height, int ScreenWidth,
                       int ScreenHeight, const std::vector<TMonitor>& Monitors);

} // namespace platform
