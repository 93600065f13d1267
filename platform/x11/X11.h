#pragma once

// The X11 edge, over Xlib itself: the only code that includes Xlib's headers.
//
// Supports: the screen DISPLAY names (":0.1" too), local or over TCP (a slow link too: nothing
// the balls do waits on it), with or without a window manager; TrueColor visuals of 16 and 32
// bits a pixel at depths 15, 16, 24 and 30, a DirectColor default passed over for a TrueColor
// visual; MIT-SHM where the server reads the program's memory, XPutImage elsewhere; a scale of
// GDK_SCALE or Xft.dpi / 96, lowered until the window fits the monitor it opens on (several
// monitors of one screen as Xinerama tells them: RANDR's monitors, or Xinerama's own heads);
// the icon, class, caption and process as a window manager reads them; WM_DELETE_WINDOW;
// another client destroying the window. Does not support: visuals of 8 bits or palettes (said
// at start-up), a screen that changes its size while the program runs, several monitors of a
// screen other than the first (that screen's size is what the window is kept within).

#include "platform/window/Edge.h"

namespace platform {

// Opens the X display DISPLAY names and looks at the screen it names; throws Exception when the
// display cannot be opened or has no visual the balls can be drawn on.
std::unique_ptr<TEdge> OpenX11(const TConnected& Connected);

} // namespace platform
