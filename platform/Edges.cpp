// Which edge shows the window, and which shows the box: the one place that knows them all. On
// Windows its desktop; in a browser the page; on Linux the display the environment names,
// Wayland where a compositor is announced (WAYLAND_DISPLAY, or its usual socket in the runtime
// folder) before X11 (DISPLAY), as SDL_VIDEODRIVER allows; the box the program draws itself
// on X11, the desktop's dialog tool on Wayland.

#include "platform/framework/Exception.h"
#include "platform/window/Edge.h"
#include "platform/window/Words.h"

#if defined(_WIN32)
#include "win32/Win32.h"
#elif defined(__EMSCRIPTEN__)
#include "web/Web.h"
#else
#include "platform/os/DialogTool.h"
#include "wayland/Wayland.h"
#include "x11/X11.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#endif

namespace platform {

#if defined(_WIN32)

std::unique_ptr<TEdge> OpenEdge(const TConnected&) {
    return OpenWin32();
}

void ShowMessageBox(const std::string& Title, const std::string& Message,
                    const std::vector<TImage>&) {
    ShowWin32MessageBox(Title, Message);
}

#elif defined(__EMSCRIPTEN__)

std::unique_ptr<TEdge> OpenEdge(const TConnected&) {
    return OpenWeb();
}

void ShowMessageBox(const std::string& Title, const std::string& Message,
                    const std::vector<TImage>&) {
    ShowWebMessageBox(Title, Message);
}

#else

namespace {

const char* Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : nullptr;
}

// SDL_VIDEODRIVER, where set, names the drivers the user allows, as SDL reads it: names
// separated by commas, in any case.
bool MayUse(std::string_view Driver) {
    const char* Forced = Variable("SDL_VIDEODRIVER");
    if (!Forced)
        return true;
    const auto Same = [](char A, char B) {
        return std::tolower(static_cast<unsigned char>(A)) ==
               std::tolower(static_cast<unsigned char>(B));
    };
    for (std::string_view Rest = Forced;;) {
        const std::size_t Comma = Rest.find(',');
        const std::string_view Name = Rest.substr(0, Comma);
        if (std::equal(Name.begin(), Name.end(), Driver.begin(), Driver.end(), Same))
            return true;
        if (Comma == std::string_view::npos)
            return false;
        Rest.remove_prefix(Comma + 1);
    }
}

// The window system the window was shown on, for the box to be shown on the same.
enum class TShownOn { kNothing, kX11, kWayland };
TShownOn ShownOn = TShownOn::kNothing;

// A compositor is announced where WAYLAND_DISPLAY names one, or where its usual socket is in
// the runtime folder (a desktop that sets no WAYLAND_DISPLAY for the programs it starts).
bool Announced() {
    if (Variable("WAYLAND_DISPLAY"))
        return true;
    const char* Runtime = Variable("XDG_RUNTIME_DIR");
    return Runtime && access((std::string(Runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

} // namespace

std::unique_ptr<TEdge> OpenEdge(const TConnected& Connected) {
    // Wayland where a compositor is announced, or the user asks for it and not for X11: probing
    // for one elsewhere would say libwayland's words rather than the reason. A desktop with
    // Xwayland announces both, and its compositor shows the window at the output's own scale.
    const bool Wayland =
        MayUse("wayland") && (Announced() || (Variable("SDL_VIDEODRIVER") && !MayUse("x11")));
    const bool X11 = Variable("DISPLAY") && MayUse("x11");
    if (Wayland) {
        try {
            std::unique_ptr<TEdge> Edge = OpenWayland(Connected);
            ShownOn = TShownOn::kWayland;
            return Edge;
        } catch (const Exception&) {
            if (!X11)
                throw;
        }
    }
    if (X11) {
        std::unique_ptr<TEdge> Edge = OpenX11(Connected);
        ShownOn = TShownOn::kX11;
        return Edge;
    }
    if (!MayUse("x11"))
        throw Exception(CannotOpen({}, std::string("SDL_VIDEODRIVER=") +
                                           Variable("SDL_VIDEODRIVER") +
                                           " names no driver that shows a window here (x11, "
                                           "wayland)"));
    if (!MayUse("wayland"))
        throw Exception(CannotOpen({}, "DISPLAY is not set"));
    throw Exception(CannotOpen({}, "neither DISPLAY nor WAYLAND_DISPLAY is set"));
}

void ShowMessageBox(const std::string& Title, const std::string& Message,
                    const std::vector<TImage>& Icons) {
    // On Wayland the desktop's own tool, or nothing but the line already said; elsewhere the
    // program's own box on the X display, where one answers.
    if (ShownOn == TShownOn::kWayland) {
        ShowToolMessageBox(Title, Message);
        return;
    }
    if (Variable("DISPLAY"))
        ShowX11MessageBox(Title, Message, Icons);
}

#endif

} // namespace platform
