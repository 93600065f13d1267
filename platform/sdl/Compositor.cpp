#include "Compositor.h"

#include "platform/framework/Exception.h"
#include "platform/window/Words.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

std::string CompositorName() {
    const char* Name = std::getenv("WAYLAND_DISPLAY");
    return Name && *Name ? Name : "wayland-0";
}

// Debian's SDL 2.26 crashes inside SDL_Init on a compositor that offers no seat (no keyboard,
// no pointer), and libwayland writes its own error where the runtime folder is unknown: both
// are found out here first, to be said in the program's one line.
void ProbeCompositor() {
    const std::string Name = CompositorName();
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Name[0] != '/' && (!Runtime || !*Runtime))
        throw Exception(
            CannotOpen(Name, "XDG_RUNTIME_DIR is not set, so the compositor cannot be found"));
    wl_display* Connection = wl_display_connect(nullptr);
    if (!Connection)
        throw Exception(CannotOpen(Name, std::strerror(errno)));
    bool Seat = false;
    static constexpr wl_registry_listener kListener = {
        .global =
            [](void* Data, wl_registry*, std::uint32_t, const char* Interface, std::uint32_t) {
                if (std::strcmp(Interface, wl_seat_interface.name) == 0)
                    *static_cast<bool*>(Data) = true;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* Registry = wl_display_get_registry(Connection);
    wl_registry_add_listener(Registry, &kListener, &Seat);
    const int Answered = wl_display_roundtrip(Connection);
    wl_registry_destroy(Registry);
    wl_display_disconnect(Connection);
    if (Answered < 0)
        throw Exception(CannotOpen(Name, "the compositor does not answer"));
    if (!Seat)
        throw Exception(CannotOpen(Name, "the compositor offers no seat: no keyboard or pointer "
                                         "to close the window with"));
}

int CompositorDescriptor(wl_display* Connection) {
    return wl_display_get_fd(Connection);
}

bool CompositorLost(wl_display* Connection) {
    return wl_display_get_error(Connection) != 0;
}

bool FlushCompositor(wl_display* Connection) {
    return wl_display_flush(Connection) >= 0 || errno == EAGAIN;
}

} // namespace platform
