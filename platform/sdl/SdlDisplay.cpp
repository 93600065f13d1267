#include "SdlDisplay.h"

#include "Window.h"
#include "platform/framework/Exception.h"
#include "platform/os/StopSignals.h"
#include "platform/wayland/Compositor.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

namespace {

std::string Lost() {
    return "lost the connection to the display " + CompositorName();
}

// SDL's video on a Wayland compositor, from opening to SDL_Quit, and the one window.
class TSdlDisplay : public TDisplay {
public:
    TSdlDisplay() {
        ProbeCompositor();
        // The stop signals are the program's own; only the driver that puts a window in front
        // of a person on this desktop (SDL_VIDEODRIVER still takes precedence).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw Exception("cannot open display: " + CompositorName() + " (" + SDL_GetError() +
                            ")");
        // Left to itself SDL falls back to drivers that draw where no one can see, and the
        // program would run forever with no way to close it.
        const std::string_view Driver = SDL_GetCurrentVideoDriver();
        if (Driver != "wayland") {
            SDL_Quit();
            throw Exception("cannot open display: " + CompositorName() +
                            " (SDL offered only its \"" + std::string(Driver) + "\" driver)");
        }
    }
    ~TSdlDisplay() override {
        m_window.reset();
        SDL_Quit();
    }

    void AddWindow(TForm& Form, const std::vector<TImage>& Icons) override {
        if (m_window)
            throw Exception("a program has one window");
        m_window = std::make_unique<TWindow>(Form, Icons);
    }

    void Run(TStopSignals& Signals) override;

private:
    std::unique_ptr<TWindow> m_window;
};

void TSdlDisplay::Run(TStopSignals& Signals) {
    if (!m_window)
        return;
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (!SDL_GetWindowWMInfo(m_window->Handle(), &Info) || Info.subsystem != SDL_SYSWM_WAYLAND)
        throw Exception(std::string("the message loop failed: no connection to the display (") +
                        SDL_GetError() + ")");
    wl_display* const Wayland = Info.info.wl.display;
    // The loop sleeps in one wait: on the compositor's connection, the window's wake-up and
    // the stop signals', until the next frame is due at the latest.
    pollfd Waits[] = {{CompositorDescriptor(Wayland), POLLIN, 0},
                      {Signals.Descriptor(), POLLIN, 0},
                      {m_window->WakeDescriptor(), POLLIN, 0}};
    m_window->Show();
    SDL_Event Event;
    while (true) {
        SDL_PumpEvents();
        // A compositor that went away leaves SDL with a connection in error, and SDL says
        // only SDL_QUIT, if anything.
        if (CompositorLost(Wayland))
            throw Exception(Lost());
        while (SDL_PeepEvents(&Event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            if (Event.type == SDL_QUIT)
                return;
            if (Event.type == SDL_WINDOWEVENT && Event.window.windowID == m_window->Id()) {
                if (Event.window.event == SDL_WINDOWEVENT_CLOSE)
                    return;
                m_window->HandleEvent(Event.window);
            }
        }
        const auto Now = TFrames::TClock::now();
        m_window->PresentIfDue(Now);
        if (!FlushCompositor(Wayland))
            throw Exception(Lost());
        if (poll(Waits, std::size(Waits), m_window->MillisecondsToFrame(Now)) < 0 && errno != EINTR)
            throw Exception(std::string("the message loop failed: ") + std::strerror(errno));
        if (Waits[0].revents & (POLLERR | POLLHUP))
            throw Exception(Lost());
        if ((Waits[1].revents & POLLIN) && Signals.Take())
            return;
        if (Waits[2].revents & POLLIN)
            m_window->OnWake();
    }
}

} // namespace

std::unique_ptr<TDisplay> OpenWaylandDisplay() {
    return std::make_unique<TSdlDisplay>();
}

void ShowMessageBox(const std::string& Title, const std::string& Message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), Message.c_str(), nullptr);
}

} // namespace platform
