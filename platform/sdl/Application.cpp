#include "platform/Application.h"

#include "Window.h"
#include "platform/Exception.h"
#include "platform/Image.h"
#include "platform/Resources.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// Xlib calls this when the X server has gone away, and ends the program if it returns. Nothing
// can be shown or closed any more, and the balls hold nothing worth saving: say so once and
// leave at once. A normal exit would run the shutdown through Xlib again, which calls this
// again, from inside exit.
int LostDisplay(Display* Connection) {
    std::fprintf(stderr, "%s: lost the connection to the display %s\n",
                 program_invocation_short_name, DisplayString(Connection));
    std::_Exit(1);
}

} // namespace

// SDL from Initialize until the application goes: the video subsystem, the windows, and the
// event type that drawing threads push to wake the loop.
struct TApplication::TDisplay {
    TDisplay() : Icon(ParseXpm(FindResource("MAINICON"), "MAINICON")) {
        // Only drivers that put a window in front of a person. Wayland is tried only where a
        // compositor is announced: probing for one elsewhere prints libwayland's own errors.
        // SDL_VIDEODRIVER in the environment still takes precedence over this hint.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "x11,wayland" : "x11");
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
        if (Driver == "x11") {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            XSetIOErrorHandler(LostDisplay);
        }
        WakeEvent = SDL_RegisterEvents(1);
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

    TImage Icon;
    std::uint32_t WakeEvent = 0;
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
    if (!m_display)
        m_display = std::make_unique<TDisplay>();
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
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, E.what());
    if (m_display) {
        SDL_Window* Parent =
            m_display->Windows.empty() ? nullptr : m_display->Windows.front()->Handle();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_invocation_short_name, E.what(),
                                 Parent);
    }
}

} // namespace platform
