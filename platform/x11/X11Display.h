#pragma once

// The X11 edge: the program's window on an X server, made, driven and presented with Xlib
// itself (MIT-SHM where the server shares memory with it). The only code that includes
// Xlib's headers.

#include "platform/window/Display.h"

#include <memory>

namespace platform {

// Opens the X display DISPLAY names and looks at the screen it names; throws Exception when
// the display cannot be opened or has no visual the balls can be drawn on.
std::unique_ptr<TDisplay> OpenX11Display();

} // namespace platform
