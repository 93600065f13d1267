#include "platform/Application.h"

#include "Window.h"
#include "platform/Exception.h"
#include "platform/Image.h"
#include "platform/Resources.h"
#include "platform/Visual.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wayland-client.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

TApplication Application;

namespace {

// Where the display should have been, for the message that says it could not be opened.
std::string DisplayName() {
    for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* Value = std::getenv(Variable); Value && *Value)
            return Value;
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null:
// otherwise the display connection would get one of those numbers, and anything written to
// standard error would go into the X protocol stream.
void KeepStandardDescriptorsOpen() {
    for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd)
        if (fcntl(Fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != Fd)
            throw Exception(std::string("cannot open /dev/null: ") + std::strerror(errno));
}

// Xlib calls this when the X server has gone away, and ends the program if it returns. Nothing
// can be shown or closed any more, and the balls hold nothing worth saving: say so once and
// leave at once. A normal exit would run the shutdown through Xlib again, which calls this
// again, from inside exit.
int LostDisplay(Display* Connection) {
    std::fprintf(stderr, "%s: lost the connection to the display %s\n",
                 program_invocation_short_name, DisplayString(Connection));
    std::_Exit(1);
}

// Xlib's own handler prints the error and calls exit() from inside Xlib, while this thread may
// hold the drawing lock. Every request the program makes concerns its own window, so an error
// means the window has gone: another program destroyed it, and its DestroyNotify ends the
// message loop. Nothing to do here, and nothing that may call Xlib.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// SIGINT and SIGTERM ask the message loop to end (SDL's own handlers, chained to). Should the
// orderly close not finish in time, the display does not answer, and the program leaves.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr timeval kStopDeadline = {0, 900'000};

void DisplayDoesNotAnswer(int) {
    // Only async-signal-safe calls here.
    const char* Name = program_invocation_short_name;
    static constexpr char kText[] = ": the display does not answer\n";
    iovec Parts[] = {{const_cast<char*>(Name), std::strlen(Name)},
                     {const_cast<char*>(kText), sizeof kText - 1}};
    [[maybe_unused]] ssize_t Written = writev(STDERR_FILENO, Parts, 2);
    _exit(1);
}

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

// Every TrueColor visual of the default screen, as the chooser sees it. SDL's framebuffer can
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

// Opens the X display and picks the visual the window is made with. SDL would take the
// screen's default depth and prefer DirectColor there, whose colour ramp it fills itself
// (not exactly, at 15 and 16 bits), and it cannot draw on depth 30 at all.
void PrepareX11() {
    std::string Said;
    Display* Connection = OpenXDisplay(Said);
    if (!Connection) {
        const std::string Why = OneLine(Said);
        throw Exception("cannot open display: " + DisplayName() + " (" +
                        (Why.empty() ? "no X server answers there" : Why) + ")");
    }
    const std::vector<TVisual> Visuals = VisualsOf(Connection);
    XCloseDisplay(Connection);
    const std::optional<unsigned long> Chosen = ChooseVisual(Visuals);
    if (!Chosen)
        throw Exception("cannot show the window: the display " + DisplayName() +
                        " has no TrueColor visual the balls can be drawn on");
    char Id[32];
    std::snprintf(Id, sizeof Id, "0x%lx", *Chosen);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, Id);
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

bool MayUse(const char* Driver) {
    const char* Forced = std::getenv("SDL_VIDEODRIVER");
    return !Forced || !*Forced || std::strstr(Forced, Driver);
}

} // namespace

// SDL from Initialize until the application goes: the video subsystem, the windows, and the
// event type that drawing threads push to wake the loop.
struct TApplication::TDisplay {
    TDisplay() : Icon(ParseXpm(FindResource("MAINICON"), "MAINICON")) {
        KeepStandardDescriptorsOpen();
        // Only drivers that put a window in front of a person. Wayland is tried only where a
        // compositor is announced: probing for one elsewhere prints libwayland's own errors.
        // SDL_VIDEODRIVER in the environment still takes precedence over this hint.
        const bool Wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        // Before SDL starts: it keeps the handlers it finds, and puts them back as it closes
        // its connections, when errors about a window already gone may still arrive.
        XSetErrorHandler(IgnoreXError);
        XSetIOErrorHandler(LostDisplay);
        bool X11Ready = false;
        if (const char* X = std::getenv("DISPLAY"); X && *X && MayUse("x11")) {
            try {
                PrepareX11();
                X11Ready = true;
            } catch (const Exception&) {
                if (!Wayland)
                    throw;
            }
        }
        if (Wayland && !X11Ready && MayUse("wayland"))
            PrepareWayland();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, Wayland ? "x11,wayland" : "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw Exception("cannot open display: " + DisplayName() + " (" + SDL_GetError() + ")");
        // Left to itself SDL falls back to drivers that draw where no one can see, and the
        // program would run forever with no way to close it. Only a real window will do.
        const std::string_view Driver = SDL_GetCurrentVideoDriver();
        if (Driver != "x11" && Driver != "wayland") {
            SDL_Quit();
            throw Exception("cannot open display: " + DisplayName() + " (SDL offered only its \"" +
                            std::string(Driver) + "\" driver)");
        }
        // On X11 the native framebuffer (shared-memory images) costs a fraction of SDL's
        // default, which would go through a software GL renderer here. Wayland has no native
        // framebuffer, so there SDL's own path stays.
        X11 = Driver == "x11";
        if (X11) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            // A window another program destroys is seen only in X's own events.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
        WakeEvent = SDL_RegisterEvents(1);
    }
    ~TDisplay() {
        Windows.clear();
        // Back to SDL's handlers, which SDL_Quit takes away.
        for (std::size_t I = 0; I < std::size(kStopSignals); ++I)
            sigaction(kStopSignals[I], &Chained[I], nullptr);
        SDL_Quit();
    }

    // SDL has put its handlers in place; each stop signal now also starts the deadline.
    void WatchStopSignals() {
        struct sigaction Deadline {};
        Deadline.sa_handler = DisplayDoesNotAnswer;
        sigemptyset(&Deadline.sa_mask);
        sigaction(SIGALRM, &Deadline, nullptr);
        for (std::size_t I = 0; I < std::size(kStopSignals); ++I) {
            struct sigaction Stop {};
            Stop.sa_handler = StopRequested;
            sigemptyset(&Stop.sa_mask);
            Stop.sa_flags = SA_RESTART;
            sigaction(kStopSignals[I], &Stop, &Chained[I]);
        }
    }

    static void StopRequested(int Signal) {
        const itimerval Deadline = {{0, 0}, kStopDeadline};
        setitimer(ITIMER_REAL, &Deadline, nullptr);
        // Set before this handler is installed, reset only after it is gone.
        if (!Application.m_display)
            return;
        const TDisplay& Self = *Application.m_display;
        for (std::size_t I = 0; I < std::size(kStopSignals); ++I)
            if (kStopSignals[I] == Signal && Self.Chained[I].sa_handler != SIG_DFL &&
                Self.Chained[I].sa_handler != SIG_IGN)
                Self.Chained[I].sa_handler(Signal);
    }

    TWindow* Find(std::uint32_t Id) const {
        for (const auto& Window : Windows)
            if (Window->Id() == Id)
                return Window.get();
        return nullptr;
    }

    TImage Icon;
    bool X11 = false;
    std::uint32_t WakeEvent = 0;
    std::vector<std::unique_ptr<TWindow>> Windows;
    struct sigaction Chained[std::size(kStopSignals)] = {};
};

TApplication::TApplication() = default;

TApplication::~TApplication() {
    // Destroy events first, while every form, paint box and window is whole: that is where the
    // forms stop whatever still draws on them.
    for (auto& Form : m_forms)
        Form->BeforeDestruction();
    m_display.reset();
    m_forms.clear();
}

void TApplication::Initialize() {
    if (!m_display) {
        m_display = std::make_unique<TDisplay>();
        m_display->WatchStopSignals();
    }
}

void TApplication::AddForm(TFormPtr<TForm> Form) {
    TForm& Added = *Form;
    m_forms.push_back(std::move(Form));
    if (m_display)
        m_display->Windows.push_back(
            std::make_unique<TWindow>(Added, m_display->WakeEvent, m_display->Icon));
    Added.AfterConstruction();
}

void TApplication::Run() {
    if (!m_display || m_display->Windows.empty())
        return;
    const TWindow* MainWindow = m_display->Windows.front().get();
    SDL_Event Event;
    while (true) {
        // Asleep until an event comes, or until a present that drawing asked for is due.
        int Timeout = -1;
        for (const auto& Window : m_display->Windows) {
            const int Due = Window->MillisecondsToPresent(SDL_GetTicks64());
            if (Due >= 0 && (Timeout < 0 || Due < Timeout))
                Timeout = Due;
        }
        const bool Got =
            Timeout < 0 ? SDL_WaitEvent(&Event) : SDL_WaitEventTimeout(&Event, Timeout);
        if (!Got && Timeout < 0)
            throw Exception(std::string("the message loop failed: ") + SDL_GetError());
        // SDL turns SIGINT and SIGTERM into SDL_QUIT, so they end the loop like the close button.
        if (Got && Event.type == SDL_QUIT)
            return;
        if (Got && Event.type == m_display->WakeEvent) {
            if (TWindow* Window = m_display->Find(Event.user.windowID))
                Window->RequestPresent();
        } else if (Got && Event.type == SDL_SYSWMEVENT) {
            // Another program destroyed the window (SDL itself says nothing of it): the same
            // orderly end as a close, and a word about why.
            const XEvent& X = Event.syswm.msg->msg.x11.event;
            if (X.type == DestroyNotify && X.xdestroywindow.window == MainWindow->Native()) {
                std::fprintf(stderr, "%s: the window was destroyed by another program\n",
                             program_invocation_short_name);
                return;
            }
        } else if (Got && Event.type == SDL_WINDOWEVENT) {
            TWindow* Window = m_display->Find(Event.window.windowID);
            if (Window == MainWindow && Event.window.event == SDL_WINDOWEVENT_CLOSE)
                return;
            if (Window)
                Window->HandleEvent(Event.window);
        }
        for (const auto& Window : m_display->Windows)
            Window->PresentIfDue(SDL_GetTicks64());
    }
}

void TApplication::ShowException(const std::exception& E) {
    const char* Message = dynamic_cast<const std::bad_alloc*>(&E) ? "not enough memory" : E.what();
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Message);
    if (m_display) {
        SDL_Window* Parent =
            m_display->Windows.empty() ? nullptr : m_display->Windows.front()->Handle();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_invocation_short_name, Message,
                                 Parent);
    }
}

} // namespace platform
