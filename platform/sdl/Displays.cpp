#include "Displays.h"

#include "platform/Exception.h"
#include "platform/Visual.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <wayland-client.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

// Where the display should have been, for the message that says it could not be opened.
std::string DisplayName() {
    for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* Value = std::getenv(Variable); Value && *Value)
            return Value;
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

namespace {

// Opens the X display as SDL is about to, so that the reason it cannot be opened is said in the
// program's one line rather than in Xlib's: whatever Xlib writes to standard error meanwhile
// is kept and put into that line (or passed on unchanged when the display opens after all).
Display* OpenXDisplay(std::string& Said) {
    int Pipe[2];
    const int Saved = dup(STDERR_FILENO);
    if (Saved < 0 || pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (Saved >= 0)
            close(Saved);
        return XOpenDisplay(nullptr);
    }
    dup2(Pipe[1], STDERR_FILENO);
    close(Pipe[1]);
    Display* Connection = XOpenDisplay(nullptr);
    std::fflush(stderr);
    dup2(Saved, STDERR_FILENO);
    close(Saved);
    char Buffer[1024];
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Said.append(Buffer, std::size_t(N));
    close(Pipe[0]);
    if (Connection && !Said.empty()) {
        std::fputs(Said.c_str(), stderr);
        Said.clear();
    }
    return Connection;
}

// Xlib's text as part of one line: its lines joined, its blank ones dropped.
std::string OneLine(const std::string& Text) {
    std::string Line;
    std::size_t From = 0;
    while (From < Text.size()) {
        std::size_t To = Text.find_first_of("\r\n", From);
        if (To == std::string::npos)
            To = Text.size();
        std::string Part = Text.substr(From, To - From);
        while (!Part.empty() && std::isspace(static_cast<unsigned char>(Part.back())))
            Part.pop_back();
        if (!Part.empty())
            Line += (Line.empty() ? "" : "; ") + Part;
        From = To + 1;
    }
    return Line;
}

// Every visual of the default screen, as the chooser sees it. SDL's framebuffer can
// draw on those whose pixel layout it knows, worked out the way it works it out itself.
std::vector<TVisual> VisualsOf(Display* Connection) {
    const int Screen = DefaultScreen(Connection);
    int PixmapBits24 = 32;
    int Formats = 0;
    if (XPixmapFormatValues* Format = XListPixmapFormats(Connection, &Formats)) {
        for (int I = 0; I < Formats; ++I)
            if (Format[I].depth == 24)
                PixmapBits24 = Format[I].bits_per_pixel;
        XFree(Format);
    }
    XVisualInfo Template{};
    Template.screen = Screen;
    int Count = 0;
    XVisualInfo* Infos = XGetVisualInfo(Connection, VisualScreenMask, &Template, &Count);
    std::vector<TVisual> Visuals;
    const VisualID Default = XVisualIDFromVisual(DefaultVisual(Connection, Screen));
    for (int I = 0; I < Count; ++I) {
        const XVisualInfo& Info = Infos[I];
        const auto Red = std::uint32_t(Info.red_mask), Green = std::uint32_t(Info.green_mask),
                   Blue = std::uint32_t(Info.blue_mask);
        const std::uint32_t Alpha = Info.depth == 32 ? ~(Red | Green | Blue) : 0;
        const int Bits = Info.depth == 24 ? PixmapBits24 : Info.depth;
        Visuals.push_back({.Id = Info.visualid,
                           .IsTrueColor = Info.c_class == TrueColor,
                           .Drawable = SDL_MasksToPixelFormatEnum(Bits, Red, Green, Blue, Alpha) !=
                                       SDL_PIXELFORMAT_UNKNOWN,
                           .Default = Info.visualid == Default,
                           .Depth = Info.depth,
                           .ColourBits = std::popcount(Red | Green | Blue)});
    }
    if (Infos)
        XFree(Infos);
    return Visuals;
}

// The desktop's Xft.dpi, from the resources on the root window (what xrdb sets); empty when
// it has none.
std::string XftDpi(Display* Connection) {
    const char* Resources = XResourceManagerString(Connection);
    if (!Resources)
        return {};
    XrmInitialize();
    const XrmDatabase Database = XrmGetStringDatabase(Resources);
    char* Type = nullptr;
    XrmValue Value{};
    std::string Dpi;
    if (XrmGetResource(Database, "Xft.dpi", "Xft.Dpi", &Type, &Value) && Value.addr)
        Dpi.assign(Value.addr, Value.size > 0 ? Value.size - 1 : 0);
    XrmDestroyDatabase(Database);
    return Dpi;
}

} // namespace

// Opens the X display and picks the visual the window is made with. SDL would take the
// screen's default depth and prefer DirectColor there, whose colour ramp it fills itself
// (not exactly, at 15 and 16 bits), and it cannot draw on depth 30 at all.
int PrepareX11() {
    std::string Said;
    Display* Connection = OpenXDisplay(Said);
    if (!Connection) {
        const std::string Why = OneLine(Said);
        throw Exception("cannot open display: " + DisplayName() + " (" +
                        (Why.empty() ? "no X server answers there" : Why) + ")");
    }
    const std::vector<TVisual> Visuals = VisualsOf(Connection);
    const std::string Dpi = XftDpi(Connection);
    XCloseDisplay(Connection);
    const std::optional<unsigned long> Chosen = ChooseVisual(Visuals);
    if (!Chosen)
        throw Exception("cannot show the window: the display " + DisplayName() +
                        " has no TrueColor visual the balls can be drawn on");
    char Id[32];
    std::snprintf(Id, sizeof Id, "0x%lx", *Chosen);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, Id);
    return ChooseScale(std::getenv("GDK_SCALE"), Dpi.c_str());
}

// Debian's SDL 2.26 crashes inside SDL_Init on a compositor that offers no seat (no keyboard,
// no pointer), and libwayland writes its own error where the runtime folder is unknown: both
// are found out here first, to be said in the program's one line.
void PrepareWayland() {
    const char* Name = std::getenv("WAYLAND_DISPLAY");
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Name[0] != '/' && (!Runtime || !*Runtime))
        throw Exception("cannot open display: " + std::string(Name) +
                        " (XDG_RUNTIME_DIR is not set, so the compositor cannot be found)");
    wl_display* Connection = wl_display_connect(nullptr);
    if (!Connection)
        throw Exception("cannot open display: " + std::string(Name) + " (" + std::strerror(errno) +
                        ")");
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
        throw Exception("cannot open display: " + std::string(Name) +
                        " (the compositor does not answer)");
    if (!Seat)
        throw Exception("cannot open display: " + std::string(Name) +
                        " (the compositor offers no seat: no keyboard or pointer to close "
                        "the window with)");
}

} // namespace platform
