#include "platform/Application.h"

#include "Displays.h"
#include "Window.h"
#include "platform/Exception.h"
#include "platform/Image.h"
#include "platform/Resources.h"
#include "platform/StopSignals.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

namespace platform {

TApplication Application;

namespace {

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

bool MayUse(const char* Driver) {
    const char* Forced = std::getenv("SDL_VIDEODRIVER");
    return !Forced || !*Forced || std::strstr(Forced, Driver);
}

// The main icon at the sizes window managers and task bars ask for most, each drawn for its
// size.
std::vector<TImage> WindowIcons() {
    const TIcon Icon = ParseIcon(FindResource("MAINICON"), "MAINICON");
    std::vector<TImage> Icons;
    for (int Size : {16, 32, 48, 64})
        Icons.push_back(DrawIcon(Icon, Size));
    return Icons;
}

} // namespace

// SDL from Initialize until the application goes: the video subsystem, the windows, and the
// wake-up the stop signals give the loop.
struct TApplication::TDisplay {
    TDisplay() : Icons(WindowIcons()) {
        KeepStandardDescriptorsOpen();
        const bool Wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        // The stop signals are the program's own.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Before SDL starts: it keeps the handlers it finds, and puts them back as it closes
        // its connections, when errors about a window already gone may still arrive.
        XSetErrorHandler(IgnoreXError);
        XSetIOErrorHandler(LostDisplay);
        bool X11Ready = false;
        if (const char* X = std::getenv("DISPLAY"); X && *X && MayUse("x11")) {
            try {
                Scale = PrepareX11();
                X11Ready = true;
            } catch (const Exception&) {
                if (!Wayland)
                    throw;
            }
        }
        if (Wayland && !X11Ready && MayUse("wayland"))
            PrepareWayland();
        // Only drivers that put a window in front of a person. Wayland is tried only where a
        // compositor is announced: probing for one elsewhere prints libwayland's own errors.
        // SDL_VIDEODRIVER in the environment still takes precedence over this hint.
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
        if (!X11)
            Scale = 1;
        if (X11) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            // A window another program destroys is seen only in X's own events.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
    }
    ~TDisplay() {
        Windows.clear();
        SDL_Quit();
    }

    TWindow* Find(std::uint32_t Id) const {
        for (const auto& Window : Windows)
            if (Window->Id() == Id)
                return Window.get();
        return nullptr;
    }

    std::vector<TImage> Icons;
    int Scale = 1; // screen pixels a side to each of a form's pixels
    bool X11 = false;
    std::vector<std::unique_ptr<TWindow>> Windows;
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
    if (m_display)
        return;
    // A line to standard error that no one reads any more must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A display that has stopped answering can hold the main thread in a round trip; past
    // this the program says so and leaves.
    if (!m_signals)
        m_signals = std::make_unique<TStopSignals>(
            std::chrono::milliseconds(900),
            std::string(program_invocation_short_name) + ": the display does not answer\n");
    m_display = std::make_unique<TDisplay>();
}

void TApplication::AddForm(TFormPtr<TForm> Form) {
    TForm& Added = *Form;
    m_forms.push_back(std::move(Form));
    if (m_display)
        m_display->Windows.push_back(
            std::make_unique<TWindow>(Added, m_display->Icons, m_display->Scale));
    Added.AfterConstruction();
}

void TApplication::Run() {
    if (!m_display || m_display->Windows.empty())
        return;
    TWindow* MainWindow = m_display->Windows.front().get();
    // The loop sleeps in one wait: on the display's connection, each window's wake-up and the
    // stop signals', until the next frame is due at the latest. SDL is asked for its events
    // only then, so that it does not look at the connection many times a frame.
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    Display* X = nullptr;
    wl_display* Wayland = nullptr;
    int Connection = -1;
    if (SDL_GetWindowWMInfo(MainWindow->Handle(), &Info)) {
        if (Info.subsystem == SDL_SYSWM_X11) {
            X = Info.info.x11.display;
            Connection = ConnectionNumber(X);
        } else if (Info.subsystem == SDL_SYSWM_WAYLAND) {
            Wayland = Info.info.wl.display;
            Connection = wl_display_get_fd(Wayland);
        }
    }
    if (Connection < 0)
        throw Exception(std::string("the message loop failed: no connection to the display (") +
                        SDL_GetError() + ")");
    std::vector<pollfd> Waits = {{Connection, POLLIN, 0}, {m_signals->Descriptor(), POLLIN, 0}};
    for (const auto& Window : m_display->Windows)
        Waits.push_back({Window->WakeDescriptor(), POLLIN, 0});

    for (const auto& Window : m_display->Windows)
        Window->Show();
    SDL_Event Event;
    bool Pump = true; // SDL may have events to read
    while (true) {
        if (Pump)
            SDL_PumpEvents();
        while (SDL_PeepEvents(&Event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            if (Event.type == SDL_QUIT)
                return;
            if (Event.type == SDL_SYSWMEVENT) {
                // Another program destroyed the window (SDL itself says nothing of it): the
                // same orderly end as a close, and a word about why.
                const XEvent& Native = Event.syswm.msg->msg.x11.event;
                if (Native.type == DestroyNotify &&
                    Native.xdestroywindow.window == MainWindow->Native()) {
                    MainWindow->Destroyed();
                    std::fprintf(stderr, "%s: the window was destroyed by another program\n",
                                 program_invocation_short_name);
                    return;
                }
                if (Native.type == VisibilityNotify)
                    for (const auto& Window : m_display->Windows)
                        if (Window->Native() == Native.xvisibility.window)
                            Window->HandleVisibility(Native.xvisibility.state ==
                                                     VisibilityFullyObscured);
            } else if (Event.type == SDL_WINDOWEVENT) {
                TWindow* Window = m_display->Find(Event.window.windowID);
                if (Window == MainWindow && Event.window.event == SDL_WINDOWEVENT_CLOSE)
                    return;
                if (Window)
                    Window->HandleEvent(Event.window);
            }
        }
        int Timeout = -1;
        const std::uint64_t Now = SDL_GetTicks64();
        for (const auto& Window : m_display->Windows) {
            Window->PresentIfDue(Now);
            const int Due = Window->MillisecondsToPresent(Now);
            if (Due >= 0 && (Timeout < 0 || Due < Timeout))
                Timeout = Due;
        }
        // What is to go out goes before the wait, and events already read would not wake it:
        // a present's round trip reads whatever came before the reply (a close request, say)
        // and leaves it queued, the connection quiet. A read that finds nothing costs one call.
        if (X) {
            if ((Pump = XEventsQueued(X, QueuedAfterFlush) > 0))
                continue;
        } else {
            wl_display_flush(Wayland);
        }
        if (poll(Waits.data(), Waits.size(), Timeout) < 0 && errno != EINTR)
            throw Exception(std::string("the message loop failed: ") + std::strerror(errno));
        // A stop signal ends the loop as the close button does.
        if ((Waits[1].revents & POLLIN) && m_signals->Take())
            return;
        // Only X's own events come through the connection. libwayland may have read events
        // already, so SDL looks every time.
        Pump = !X || Waits[0].revents != 0;
        for (std::size_t I = 0; I < m_display->Windows.size(); ++I)
            if (Waits[2 + I].revents & POLLIN)
                m_display->Windows[I]->Woken();
    }
}

void TApplication::ShowException(const std::exception& E) {
    const char* Message = dynamic_cast<const std::bad_alloc*>(&E) ? "not enough memory" : E.what();
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Message);
    if (m_display) {
        SDL_Window* Parent =
            m_display->Windows.empty() ? nullptr : m_display->Windows.front()->Handle();
        const TStopSignals::TModal WhileTheBoxIsUp;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_invocation_short_name, Message,
                                 Parent);
    }
}

} // namespace platform
