#include "Compositor.h"

#include "platform/window/Words.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The last thing libwayland said, its trailing newline dropped. Only the main thread talks to
// the compositor.
std::string Said;

void Keep(const char* Format, va_list Arguments) {
    char Line[512];
    std::vsnprintf(Line, sizeof Line, Format, Arguments);
    Said = Line;
    while (!Said.empty() && (Said.back() == '\n' || Said.back() == '\r'))
        Said.pop_back();
}

} // namespace

std::string CompositorName() {
    const char* Name = std::getenv("WAYLAND_DISPLAY");
    return Name && *Name ? Name : "wayland-0";
}

void KeepCompositorWords() {
    wl_log_set_handler_client(Keep);
}

std::string CompositorFailure(wl_display* Connection) {
    const int Error = wl_display_get_error(Connection);
    if (Error == 0)
        return {};
    if (Error != EPROTO)
        return Lost(CompositorName());
    const wl_interface* Interface = nullptr;
    std::uint32_t Id = 0;
    const std::uint32_t Code = wl_display_get_protocol_error(Connection, &Interface, &Id);
    // libwayland says the compositor's message as "interface@id: error code: words".
    std::string Why = Said.empty() ? std::string(Interface ? Interface->name : "an object") + "@" +
                                         std::to_string(Id) + ": error " + std::to_string(Code)
                                   : Printable(Said);
    return "the compositor " + Printable(CompositorName()) + " refused a request (" + Why + ")";
}

} // namespace platform
