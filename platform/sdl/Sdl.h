#pragma once

// The SDL edge: the program's window on a Wayland compositor through SDL2, watched through
// libwayland. The only code that includes SDL's headers and libwayland's.
//
// Supports: the compositor WAYLAND_DISPLAY names (wayland-0 by default) with a seat, libdecor's
// title bar where the compositor leaves it to the program, resizing, hiding, the compositor going
// away (said in one line). Does not support: a scale of its own (the compositor's is SDL's
// business), a compositor without a seat or a runtime folder (said in one line at start-up).

#include "platform/window/Edge.h"

#include <string>

namespace platform {

// Opens the Wayland compositor WAYLAND_DISPLAY names; throws Exception when SDL could not show a
// window there.
std::unique_ptr<TEdge> OpenSdl();

} // namespace platform
