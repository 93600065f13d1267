#pragma once

// The SDL edge: the program's window on a Wayland compositor, through SDL, and SDL's message
// box on any desktop. The only code that includes SDL's headers (and libwayland's).

#include "platform/window/Display.h"

#include <memory>
#include <string>

namespace platform {

// Opens the Wayland compositor WAYLAND_DISPLAY names (wayland-0 by default); throws Exception
// when SDL could not show a window there.
std::unique_ptr<TDisplay> OpenWaylandDisplay();

} // namespace platform
