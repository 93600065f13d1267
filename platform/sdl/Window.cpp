#include "Window.h"

#include "platform/Exception.h"
#include "platform/Forms.h"
#include "platform/Image.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& What) {
    throw Exception(What + ": " + SDL_GetError());
}

SDL_Rect ToSdl(const TRect& Rect) {
    return {Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
}

} // namespace

void TWindow::TWindowDeleter::operator()(SDL_Window* Window) const {
    SDL_DestroyWindow(Window);
}
void TWindow::TSurfaceDeleter::operator()(SDL_Surface* Surface) const {
    SDL_FreeSurface(Surface);
}

TWindow::TWindow(TForm& Form, std::uint32_t WakeEvent, const TImage& Icon)
    : m_form(Form), m_paintBox(Form.ClientPaintBox()) {
    m_window.reset(SDL_CreateWindow(Form.Caption().c_str(), Form.Left(), Form.Top(),
                                    Form.ClientWidth(), Form.ClientHeight(),
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
    if (!m_window)
        Fail("cannot create the window");

    // SDL copies the icon's pixels, so the surface may go at once.
    std::unique_ptr<SDL_Surface, TSurfaceDeleter> IconSurface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(Icon.Pixels.data()), Icon.Width, Icon.Height, 32, Icon.Width * 4,
        SDL_PIXELFORMAT_ARGB8888));
    if (IconSurface)
        SDL_SetWindowIcon(m_window.get(), IconSurface.get());

    SDL_DisplayMode Mode;
    if (SDL_GetWindowDisplayMode(m_window.get(), &Mode) == 0 && Mode.refresh_rate > 0)
        m_framePeriod = std::uint64_t(1000 / Mode.refresh_rate);

    const std::uint32_t WindowId = Id();
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener([WakeEvent, WindowId] {
        // Runs on a drawing thread, with the drawing lock held: SDL_PushEvent is safe there.
        SDL_Event Event{};
        Event.type = WakeEvent;
        Event.user.windowID = WindowId;
        SDL_PushEvent(&Event);
    });
    SDL_ShowWindow(m_window.get());
}

TWindow::~TWindow() {
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener({});
}

std::uint32_t TWindow::Id() const {
    return SDL_GetWindowID(m_window.get());
}

void TWindow::HandleEvent(const SDL_WindowEvent& Event) {
    switch (Event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        m_form.SetClientSize(Event.data1, Event.data2);
        Present(true);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Present(true);
        break;
    default:
        break;
    }
}

int TWindow::MillisecondsToPresent(std::uint64_t Now) const {
    if (!m_presentWanted)
        return -1;
    return Now >= m_nextPresent ? 0 : int(m_nextPresent - Now);
}

void TWindow::PresentIfDue(std::uint64_t Now) {
    if (!m_presentWanted || Now < m_nextPresent)
        return;
    m_presentWanted = false;
    m_nextPresent = Now + m_framePeriod;
    Present(false);
}

void TWindow::Present(bool Whole) {
    // Fetched every time: SDL remakes the window surface after a resize.
    SDL_Surface* Target = SDL_GetWindowSurface(m_window.get());
    std::array<SDL_Rect, TDamage::kCapacity> Rects;
    const int Count = CopyToWindow(Target, Whole, Rects);
    // The window surface is the main thread's own: showing it needs no lock.
    if (Count > 0)
        SDL_UpdateWindowSurfaceRects(m_window.get(), Rects.data(), Count);
}

int TWindow::CopyToWindow(SDL_Surface* Target, bool Whole,
                          std::array<SDL_Rect, TDamage::kCapacity>& Rects) {
    std::scoped_lock Lock(m_paintBox.Canvas);
    TSurface& Surface = m_paintBox.Surface();
    const TDamage Damage = Surface.Damage();
    Surface.Damage().Clear();
    if (!Target || Surface.Width() == 0 || Surface.Height() == 0)
        return 0;
    // The window may already have another size than the paint box, whose resize event is
    // still queued: only what lies inside both is shown. SDL itself would pass a rectangle
    // beyond the window's edge on to the X server, which refuses it.
    const SDL_Rect Bounds = {0, 0, std::min(Surface.Width(), Target->w),
                             std::min(Surface.Height(), Target->h)};
    int Count = 0;
    const auto Add = [&](const SDL_Rect& Rect) {
        if (SDL_IntersectRect(&Rect, &Bounds, &Rects[Count]))
            ++Count;
    };
    if (Whole)
        Add(Bounds);
    else
        for (const TRect& Rect : Damage.Rects())
            Add(ToSdl(Rect));
    if (Count == 0)
        return 0;
    if (!m_source || m_source->pixels != Surface.Pixels() || m_source->w != Surface.Width() ||
        m_source->h != Surface.Height()) {
        m_source.reset(SDL_CreateRGBSurfaceWithFormatFrom(Surface.Row(0), Surface.Width(),
                                                          Surface.Height(), 32, Surface.Width() * 4,
                                                          SDL_PIXELFORMAT_RGB888));
        if (!m_source)
            Fail("cannot present the window");
    }
    for (int I = 0; I < Count; ++I) {
        SDL_Rect Destination = Rects[I]; // SDL_BlitSurface writes the clipped rectangle back
        SDL_BlitSurface(m_source.get(), &Rects[I], Target, &Destination);
    }
    return Count;
}

} // namespace platform
