#include "SdlWindow.h"

#include "Compositor.h"
#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/window/Words.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <string>

namespace platform {

namespace {

struct TSurfaceDeleter {
    void operator()(SDL_Surface* Surface) const { SDL_FreeSurface(Surface); }
};

std::string Sdl(std::string_view What) {
    return std::string(What) + " (" + SDL_GetError() + ")";
}

} // namespace

void TSdlWindow::TWindowDeleter::operator()(SDL_Window* Window) const {
    SDL_DestroyWindow(Window);
}

// Allowed high DPI, SDL's window surface has the output's pixels, which the compositor does not
// stretch and blur.
TSdlWindow::TSdlWindow(TForm& Form, const std::vector<TImage>& Icons)
    : m_window(SDL_CreateWindow(
          Form.Caption().c_str(), Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
          SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI)),
      m_made{Form.ClientWidth(), Form.ClientHeight(), 1} {
    if (!m_window)
        throw Exception(CannotCreate(SDL_GetError()));
    // The one moment SDL says whether it can draw on this window at all; unasked, a window it
    // cannot draw on would stay blank without a word.
    if (!SDL_GetWindowSurface(m_window.get()))
        throw Exception(CannotShow(SDL_GetError()));
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (!SDL_GetWindowWMInfo(m_window.get(), &Info) || Info.subsystem != SDL_SYSWM_WAYLAND)
        throw Exception(CannotShow(Sdl("SDL names no connection to the compositor")));
    m_compositor = Info.info.wl.display;
    if (!Icons.empty()) {
        // SDL gives a window one icon, and copies its pixels.
        const TImage& Icon = Icons.back();
        const std::unique_ptr<SDL_Surface, TSurfaceDeleter> Surface(
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(Icon.Pixels.data()),
                                               Icon.Width, Icon.Height, 32, Icon.Width * 4,
                                               SDL_PIXELFORMAT_ARGB8888));
        if (Surface)
            SDL_SetWindowIcon(m_window.get(), Surface.get());
    }
}

TSdlWindow::~TSdlWindow() = default;

std::chrono::milliseconds TSdlWindow::FramePeriod() const {
    SDL_DisplayMode Mode;
    if (SDL_GetWindowDisplayMode(m_window.get(), &Mode) == 0 && Mode.refresh_rate > 0)
        return std::chrono::milliseconds(std::max(1, 1000 / Mode.refresh_rate));
    return kRefreshPeriod;
}

void TSdlWindow::Show() {
    SDL_ShowWindow(m_window.get());
    // SDL shows a Wayland window at once, and says so only when it pleases.
    m_showing = true;
}

void TSdlWindow::Dispatch(const TSink& Sink) {
    using K = TWindowEvent::TKind;
    if (std::exchange(m_showing, false))
        Sink({K::kShown});
    SDL_PumpEvents();
    // A compositor that went away leaves SDL with a connection in error, and SDL says only
    // SDL_QUIT, if anything.
    if (CompositorLost(m_compositor))
        throw Exception(Lost(CompositorName()));
    const std::uint32_t Id = SDL_GetWindowID(m_window.get());
    SDL_Event Event;
    while (SDL_PeepEvents(&Event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (Event.type == SDL_QUIT) {
            Sink({K::kClosed});
            continue;
        }
        if (Event.type != SDL_WINDOWEVENT || Event.window.windowID != Id)
            continue;
        switch (Event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            Sink({K::kClosed});
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Sink({K::kResized, Event.window.data1, Event.window.data2, 1});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Sink({K::kExposed});
            break;
        case SDL_WINDOWEVENT_SHOWN:
            Sink({K::kShown});
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            Sink({K::kHidden});
            break;
        default:
            break;
        }
    }
}

TFrameBuffer* TSdlWindow::Buffer(int, int) {
    // Fetched every time: SDL remakes the window surface after a resize, at the size it has
    // then, which the core clips to. It is the main thread's own: no lock.
    SDL_Surface* const Target = SDL_GetWindowSurface(m_window.get());
    if (!Target || Target->w <= 0 || Target->h <= 0)
        return nullptr;
    const SDL_PixelFormat& Pixels = *Target->format;
    TPixelFormat Format;
    Format.BitsPerPixel = Pixels.BitsPerPixel == 24 ? 0 : Pixels.BytesPerPixel * 8;
    Format.Red = Pixels.Rmask;
    Format.Green = Pixels.Gmask;
    Format.Blue = Pixels.Bmask;
    Format.Opaque = Pixels.Amask;
    if (!Format.Writable())
        throw Exception(CannotShow("SDL's window surface is " +
                                   std::string(SDL_GetPixelFormatName(Pixels.format))));
    m_buffer = {static_cast<std::uint8_t*>(Target->pixels), std::size_t(Target->pitch), Target->w,
                Target->h, Format};
    return &m_buffer;
}

void TSdlWindow::Put(std::span<const TRect> Rects) {
    std::array<SDL_Rect, TDamage::kCapacity + 2> Shown;
    const std::size_t Count = std::min(Rects.size(), Shown.size());
    for (std::size_t I = 0; I < Count; ++I)
        Shown[I] = {Rects[I].Left, Rects[I].Top, Rects[I].Right - Rects[I].Left,
                    Rects[I].Bottom - Rects[I].Top};
    SDL_UpdateWindowSurfaceRects(m_window.get(), Shown.data(), int(Count));
}

bool TSdlWindow::Flush() {
    if (!FlushCompositor(m_compositor))
        throw Exception(Lost(CompositorName()));
    return false;
}

} // namespace platform
