#pragma once

// The Wayland edge, over libwayland-client and xdg-shell, in the compositor's own frame where it
// offers one (xdg-decoration) and in the program's own elsewhere (WaylandFrame.h): the only
// code that includes libwayland's headers.
//
// Supports: the compositor WAYLAND_DISPLAY names (wayland-0 under XDG_RUNTIME_DIR by default),
// with or without a seat; frames in wl_shm buffers of the program's own, a few of them, each
// written again only once the compositor has released it, damaged rectangle by rectangle and
// committed as the compositor's frame callbacks allow (none while it sends none: the window is
// then hidden); a whole-number output scale, each of the paint box's pixels a block of it; a
// fractional one (wp_fractional_scale_v1 where offered, else the outputs' modes over their
// xdg-output logical sizes) with wp_viewporter, the buffer in the output's own pixels and each
// of the paint box's a block of the whole number at or below the scale; resizing by the
// compositor or the user; the close button; the compositor going away or refusing a request
// (said in one line). Does not support: a window icon (Wayland gives a window none: the
// desktop file names it).

#include "platform/window/Edge.h"

namespace platform {

// Opens the Wayland compositor the environment names; throws Exception when it cannot show a
// window there.
std::unique_ptr<TEdge> OpenWayland(const TConnected& Connected);

} // namespace platform
