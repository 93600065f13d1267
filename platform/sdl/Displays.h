#pragma once

// The Wayland compositor, looked at before SDL opens it, so that whatever cannot work is said
// in the program's one line rather than in a library's words or a crash. Used by the SDL
// display only.

#include <string>

namespace platform {

// The compositor's name, as the environment gives it; for messages.
std::string DisplayName();

// Looks at the compositor; throws Exception when SDL could not use it.
void PrepareWayland();

} // namespace platform
