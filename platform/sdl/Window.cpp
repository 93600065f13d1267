#include "Window.h"

#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& What) {
    throw Exception(What + ": " + SDL_GetError());
}

std::chrono::milliseconds FramePeriod(SDL_Window* Window) {
    SDL_DisplayMode Mode;
    if (SDL_GetWindowDisplayMode(Window, &Mode) == 0 && Mode.refresh_rate > 0)
        return std::chrono::milliseconds(std::max(1, 1000 / Mode.refresh_rate));
    return std::chrono::milliseconds(16);
}

} // namespace

void TWindow::TWindowDeleter::operator()(SDL_Window* Window) const {
    SDL_DestroyWindow(Window);
}
void TWindow::TSurfaceDeleter::operator()(SDL_Surface* Surface) const {
    SDL_FreeSurface(Surface);
}

TWindow::TWindow(TForm& Form, const std::vector<TImage>& Icons)
    : m_form(Form), m_paintBox(Form.ClientPaintBox()),
      m_window(SDL_CreateWindow(
          Form.Caption().c_str(), Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
          SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI)),
      m_frames(m_paintBox, m_window ? FramePeriod(m_window.get()) : std::chrono::milliseconds(16)) {
    if (!m_window)
        Fail("cannot create the window");
    // The one moment SDL says whether it can draw on this window at all; unasked, a window it
    // cannot draw on would stay blank without a word.
    if (!SDL_GetWindowSurface(m_window.get()))
        Fail("cannot show the window");
    if (!Icons.empty()) {
        // SDL gives a window one icon, and copies its pixels.
        const TImage& Icon = Icons.back();
        std::unique_ptr<SDL_Surface, TSurfaceDeleter> Surface(SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(Icon.Pixels.data()), Icon.Width, Icon.Height, 32,
            Icon.Width * 4, SDL_PIXELFORMAT_ARGB8888));
        if (Surface)
            SDL_SetWindowIcon(m_window.get(), Surface.get());
    }
}

TWindow::~TWindow() = default;

void TWindow::Show() {
    SDL_ShowWindow(m_window.get());
    m_frames.OnShow();
}

std::uint32_t TWindow::Id() const {
    return SDL_GetWindowID(m_window.get());
}

void TWindow::HandleEvent(const SDL_WindowEvent& Event) {
    switch (Event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        m_form.FollowWindow(Event.data1, Event.data2, 1);
        Present(true);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Present(true);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        m_frames.OnShow();
        Present(true);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        m_frames.OnHide();
        break;
    default:
        break;
    }
}

void TWindow::PresentIfDue(TFrames::TClock::time_point Now) {
    if (m_frames.Due(Now))
        Present(false);
}

void TWindow::Present(bool Whole) {
    // Fetched every time: SDL remakes the window surface after a resize. It is the main
    // thread's own, so showing it needs no lock: the drawing lock covers only the copy.
    SDL_Surface* Target = SDL_GetWindowSurface(m_window.get());
    std::array<SDL_Rect, TDamage::kCapacity> Rects;
    const int Count = CopyToWindow(Target, Whole, Rects);
    if (Count > 0)
        SDL_UpdateWindowSurfaceRects(m_window.get(), Rects.data(), Count);
}

int TWindow::CopyToWindow(SDL_Surface* Target, bool Whole,
                          std::array<SDL_Rect, TDamage::kCapacity>& Rects) {
    std::scoped_lock Lock(m_paintBox.Canvas);
    TSurface& Surface = m_paintBox.Surface();
    // The window may already have another size than the paint box, whose resize event is
    // still queued: only what lies inside both is shown.
    const TDamage Changed =
        Surface.TakeDamage({0, 0, std::min(Surface.Width(), Target ? Target->w : 0),
                            std::min(Surface.Height(), Target ? Target->h : 0)},
                           Whole);
    if (!Whole)
        m_frames.Took(!Changed.Empty());
    int Count = 0;
    for (const TRect& Rect : Changed.Rects())
        Rects[std::size_t(Count++)] = {Rect.Left, Rect.Top, Rect.Right - Rect.Left,
                                       Rect.Bottom - Rect.Top};
    if (Count == 0)
        return 0;
    if (!m_source || m_source->pixels != Surface.Row(0) || m_source->w != Surface.Width() ||
        m_source->h != Surface.Height()) {
        m_source.reset(SDL_CreateRGBSurfaceWithFormatFrom(
            Surface.Row(0), Surface.Width(), Surface.Height(), 32, int(Surface.Pitch() * 4),
            SDL_PIXELFORMAT_RGB888));
        if (!m_source)
            Fail("cannot present the window");
    }
    for (int I = 0; I < Count; ++I) {
        SDL_Rect Destination = Rects[std::size_t(I)]; // the copy writes the clipped one back
        SDL_BlitSurface(m_source.get(), &Rects[std::size_t(I)], Target, &Destination);
    }
    return Count;
}

} // namespace platform
