#pragma once

// The X11 edge, over Xlib itself: the only code that includes Xlib's headers.
//
// Supports: the screen DISPLAY names (":0.1" too), local or over TCP (a slow link too: nothing
// the balls do waits on it), with or without a window manager; TrueColor visuals of 16 and 32
// bits a pixel at depths 15, 16, 24 and 30, a DirectColor default passed over for a TrueColor
// visual; MIT-SHM once the server has shown it reads the program's own memory, XPutImage
// elsewhere (another IPC namespace) and from the first segment that cannot be had; a scale of
// GDK_SCALE or Xft.dpi / 96, lowered until the window fits the monitor it opens on (several
// monitors of one screen as Xinerama tells them: RANDR's monitors, or Xinerama's own heads);
// the icon, class, caption and process as a window manager reads them; WM_DELETE_WINDOW;
// another client destroying the window. Does not support: visuals of 8 bits or palettes (said
// at start-up), a screen that changes its size while the program runs, several monitors of a
// screen other than the first (that screen's size is what the window is kept within).

#include "platform/draw/Image.h"
#include "platform/window/Edge.h"

#include <string>
#include <vector>

namespace platform {

// Opens the X display DISPLAY names and looks at the screen it names; throws Exception when the
// display cannot be opened or has no visual the balls can be drawn on.
std::unique_ptr<TEdge> OpenX11(const TConnected& Connected);

// The program's own box on the display DISPLAY names, over a connection of its own (the
// window's may be what failed): Title as its caption, Message wrapped to a readable width in
// the core font every server has, an OK button answered by a click, Return, Escape or the
// window manager's close, the program's Icons, exact colours on any visual the window could
// be drawn on. Returns once it is answered; false, at once, where the display cannot be
// opened within a few seconds or cannot show it. A server that goes away meanwhile ends the
// process with status 1, silently.
bool ShowX11MessageBox(const std::string& Title, const std::string& Message,
                       const std::vector<TImage>& Icons);

} // namespace platform
