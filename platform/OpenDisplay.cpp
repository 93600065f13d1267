#include "platform/window/Display.h"

#include "platform/framework/Exception.h"
#include "sdl/SdlDisplay.h"
#include "x11/X11Display.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

const char* Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : nullptr;
}

// SDL_VIDEODRIVER, where set, names the drivers the user allows.
bool MayUse(const char* Driver) {
    const char* Forced = Variable("SDL_VIDEODRIVER");
    return !Forced || std::strstr(Forced, Driver);
}

} // namespace

std::unique_ptr<TDisplay> OpenDisplay() {
    // Wayland only where a compositor is announced, or the user asks for it: probing for one
    // elsewhere prints libwayland's own errors.
    const bool Wayland = MayUse("wayland") && (Variable("WAYLAND_DISPLAY") ||
                                               (Variable("SDL_VIDEODRIVER") && !MayUse("x11")));
    if (Variable("DISPLAY") && MayUse("x11")) {
        try {
            return OpenX11Display();
        } catch (const Exception&) {
            if (!Wayland)
                throw;
        }
    }
    if (Wayland)
        return OpenWaylandDisplay();
    if (!MayUse("x11"))
        throw Exception(std::string("cannot open display: SDL_VIDEODRIVER=") +
                        Variable("SDL_VIDEODRIVER") +
                        " names no driver that shows a window here (x11, wayland)");
    if (!MayUse("wayland"))
        throw Exception("cannot open display: DISPLAY is not set");
    throw Exception("cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

} // namespace platform
