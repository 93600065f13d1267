#pragma once

// The display, looked at before SDL opens it, so that whatever cannot work is said in the
// program's one line rather than in a library's words, a crash or a window left blank. Used by
// the application only.

#include <string>

namespace platform {

// Where the display is to be found, as the environment says; for messages.
std::string DisplayName();

// Opens the X display and picks the visual the window is to be made with; throws Exception
// when the display cannot be opened or has no visual the balls can be drawn on. Returns the
// scale the desktop asks windows to be shown at (GDK_SCALE, or Xft.dpi over 96).
int PrepareX11();

// Looks at the Wayland compositor; throws Exception when SDL could not use it.
void PrepareWayland();

} // namespace platform
