#pragma once

// The compositor's connection as the program speaks of it: its name, and why it failed.

#include <string>

struct wl_display;

namespace platform {

// The compositor's name, as the environment gives it; for messages.
std::string CompositorName();

// Takes libwayland's own messages, so that what it says about a failure goes into the program's
// one line rather than onto standard error beside it. Called before the connection opens.
void KeepCompositorWords();

// Why the connection has failed, in the program's words: the compositor went away, or refused a
// request (with the compositor's words for it). Empty while it has not.
std::string CompositorFailure(wl_display* Connection);

} // namespace platform
