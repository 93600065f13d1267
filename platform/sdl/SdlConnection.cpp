#include "Sdl.h"

#include "Compositor.h"
#include "SdlWindow.h"
#include "platform/framework/Exception.h"
#include "platform/window/Words.h"

#include <SDL.h>

#include <string>
#include <string_view>

namespace platform {

namespace {

// SDL's video on a Wayland compositor, from opening to SDL_Quit.
class TSdlConnection : public TEdge {
public:
    TSdlConnection() {
        ProbeCompositor();
        // The stop signals are the program's own; only the driver that puts a window in front
        // of a person on this desktop (SDL_VIDEODRIVER still takes precedence).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw Exception(CannotOpen(CompositorName(), SDL_GetError()));
        // Left to itself SDL falls back to drivers that draw where no one can see, and the
        // program would run forever with no way to close it.
        const std::string_view Driver = SDL_GetCurrentVideoDriver();
        if (Driver != "wayland") {
            SDL_Quit();
            throw Exception(CannotOpen(CompositorName(), "SDL offered only its \"" +
                                                             std::string(Driver) + "\" driver"));
        }
    }
    ~TSdlConnection() override { SDL_Quit(); }

    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form,
                                            const std::vector<TImage>& Icons) override {
        auto Window = std::make_unique<TSdlWindow>(Form, Icons);
        m_compositor = Window->Compositor();
        return Window;
    }
    // SDL's connection is known once it has made a window: before that there is nothing to
    // wait for.
    TWaitHandle Handle() const override {
        return m_compositor ? CompositorDescriptor(m_compositor) : -1;
    }

private:
    wl_display* m_compositor = nullptr;
};

} // namespace

std::unique_ptr<TEdge> OpenSdl() {
    return std::make_unique<TSdlConnection>();
}

} // namespace platform
