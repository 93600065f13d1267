#pragma once

// The Wayland compositor, through libwayland. It is looked at before SDL opens it, so that
// whatever cannot work is said in the program's one line rather than in a library's words or a
// crash; and the connection SDL then makes is watched here, for SDL does not say when the
// compositor has gone.

#include <string>

struct wl_display;

namespace platform {

// The compositor's name, as the environment gives it; for messages.
std::string CompositorName();

// Looks at the compositor; throws Exception when SDL could not use it.
void ProbeCompositor();

// SDL's connection to the compositor, for the message loop to wait on.
int CompositorDescriptor(wl_display* Connection);
// Whether the connection has failed: the compositor went away, or ended it.
bool CompositorLost(wl_display* Connection);
// Sends what is queued on the connection; false when it has failed.
bool FlushCompositor(wl_display* Connection);

} // namespace platform
