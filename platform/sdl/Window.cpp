#include "Window.h"

#include "platform/Exception.h"
#include "platform/Forms.h"
#include "platform/Image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& What) {
    throw Exception(What + ": " + SDL_GetError());
}

// Colour as the X window's visual stores it, opaque where the visual has alpha.
unsigned long PixelOf(Display* Connection, ::Window Native, TColor Color) {
    XWindowAttributes Attributes;
    if (!XGetWindowAttributes(Connection, Native, &Attributes))
        return 0;
    const Visual& Format = *Attributes.visual;
    unsigned long Pixel = 0;
    const unsigned long Masks[3] = {Format.red_mask, Format.green_mask, Format.blue_mask};
    for (int C = 0; C < 3; ++C) {
        const unsigned long Channel = (Color >> (8 * C)) & 0xFF; // red is the low byte
        const int Bits = std::popcount(Masks[C]), Shift = std::countr_zero(Masks[C]);
        const unsigned long Value = Bits >= 8 ? Channel << (Bits - 8) : Channel >> (8 - Bits);
        Pixel |= Value << Shift;
    }
    if (Attributes.depth == 32)
        Pixel |= 0xFFFFFFFFul & ~(Masks[0] | Masks[1] | Masks[2]);
    return Pixel;
}

// Every size at once, where SDL would give the window one: the window manager and the task
// bar each take the size they show. Each is its width, its height and its pixels as 0xAARRGGBB,
// in the longs of a 32-bit property.
void SetX11Icons(Display* Connection, ::Window Native, const std::vector<TImage>& Icons) {
    std::vector<unsigned long> Data;
    for (const TImage& Icon : Icons) {
        Data.push_back(static_cast<unsigned long>(Icon.Width));
        Data.push_back(static_cast<unsigned long>(Icon.Height));
        Data.insert(Data.end(), Icon.Pixels.begin(), Icon.Pixels.end());
    }
    XChangeProperty(Connection, Native, XInternAtom(Connection, "_NET_WM_ICON", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(Data.data()),
                    int(Data.size()));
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

TWindow::TDescriptor::~TDescriptor() {
    if (Fd >= 0)
        close(Fd);
}

TWindow::TWindow(TForm& Form, const std::vector<TImage>& Icons, int Scale)
    : m_form(Form), m_paintBox(Form.ClientPaintBox()), m_scale(Scale),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wake.get() < 0)
        throw Exception(std::string("cannot make the window: ") + std::strerror(errno));
    // On X11 the scale is ours to apply. A Wayland compositor applies its output's itself:
    // allowed high DPI, SDL hands it a buffer of the output's pixels, each of the window
    // surface's drawn as a block (nearest), where the compositor would stretch and blur it.
    m_window.reset(
        SDL_CreateWindow(Form.Caption().c_str(), Scale * Form.Left(), Scale * Form.Top(),
                         Scale * Form.ClientWidth(), Scale * Form.ClientHeight(),
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!m_window)
        Fail("cannot create the window");

    // The one moment SDL says whether it can draw on this window at all; unasked, a window it
    // cannot draw on would stay blank without a word.
    if (!SDL_GetWindowSurface(m_window.get()))
        Fail("cannot show the window");
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (SDL_GetWindowWMInfo(m_window.get(), &Info) && Info.subsystem == SDL_SYSWM_X11) {
        m_x11 = Info.info.x11.display;
        m_native = Info.info.x11.window;
        // The X server fills the window with this between its mapping or an uncovering and
        // the present that follows; with SDL's default (none) what lay beneath shows there.
        XSetWindowBackground(Info.info.x11.display, m_native,
                             PixelOf(Info.info.x11.display, m_native, m_paintBox.Color()));
        SetX11Icons(Info.info.x11.display, m_native, Icons);
        // To know when other windows cover it all (SDL does not ask).
        XWindowAttributes Attributes;
        if (XGetWindowAttributes(Info.info.x11.display, m_native, &Attributes))
            XSelectInput(Info.info.x11.display, m_native,
                         Attributes.your_event_mask | VisibilityChangeMask);
    } else if (!Icons.empty()) {
        // SDL gives a window one icon; SDL copies its pixels, so the surface may go at once.
        const TImage& Icon = Icons.back();
        std::unique_ptr<SDL_Surface, TSurfaceDeleter> Surface(SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(Icon.Pixels.data()), Icon.Width, Icon.Height, 32,
            Icon.Width * 4, SDL_PIXELFORMAT_ARGB8888));
        if (Surface)
            SDL_SetWindowIcon(m_window.get(), Surface.get());
    }

    SDL_DisplayMode Mode;
    if (SDL_GetWindowDisplayMode(m_window.get(), &Mode) == 0 && Mode.refresh_rate > 0)
        m_framePeriod = std::uint64_t(std::max(1, 1000 / Mode.refresh_rate));

    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener([this] {
        // Runs on a drawing thread, with the drawing lock held; a write to an eventfd neither
        // blocks nor goes through the display.
        if (m_framesRunning)
            return;
        const std::uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = write(m_wake.get(), &One, sizeof One);
    });
}

void TWindow::Show() {
    SDL_ShowWindow(m_window.get());
    m_presentWanted = true; // and so the first frame, whatever SDL says of the mapping
}

void TWindow::Shown() {
    Present(true);
    m_presentWanted = true;
}

void TWindow::Hidden() {
    // Nothing to present, nothing to wake for.
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_framesRunning = true;
    m_presentWanted = false;
}

void TWindow::HandleVisibility(bool FullyObscured) {
    const bool WasObscured = m_obscured;
    m_obscured = FullyObscured;
    if (FullyObscured)
        Hidden();
    else if (WasObscured)
        Shown();
}

TWindow::~TWindow() {
    {
        std::scoped_lock Lock(m_paintBox.Canvas);
        m_paintBox.Surface().SetDamageListener({});
    }
    if (m_destroyed && m_x11) {
        // SDL hides a window before destroying it: where it believes the window mapped (it
        // asks the server, and reads the answer even when the window is gone and there is
        // none), it waits for the event that says it was unmapped. A window that is gone sends
        // no more events: that one is put where SDL will find it at once.
        XEvent Unmapped{};
        Unmapped.xunmap = {UnmapNotify, 0, True, m_x11, m_native, m_native, False};
        XPutBackEvent(m_x11, &Unmapped);
    }
}

std::uint32_t TWindow::Id() const {
    return SDL_GetWindowID(m_window.get());
}

void TWindow::HandleEvent(const SDL_WindowEvent& Event) {
    switch (Event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        try {
            m_form.SetClientSize(Event.data1 / m_scale, Event.data2 / m_scale);
        } catch (const std::bad_alloc&) {
            throw Exception("not enough memory for a window of " + std::to_string(Event.data1) +
                            " x " + std::to_string(Event.data2));
        }
        Present(true);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Present(true);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        Shown();
        break;
    case SDL_WINDOWEVENT_HIDDEN: // unmapped: minimised, on another desktop
        Hidden();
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

void TWindow::Woken() {
    std::uint64_t Count = 0;
    [[maybe_unused]] const ssize_t Read = read(m_wake.get(), &Count, sizeof Count);
    m_presentWanted = true;
}

void TWindow::PresentIfDue(std::uint64_t Now) {
    if (!m_presentWanted || Now < m_nextPresent)
        return;
    m_nextPresent = Now + m_framePeriod;
    Present(false);
    m_presentWanted = m_framesRunning; // another frame, or asleep until drawing wakes the loop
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

int TWindow::TakeDamage(TSurface& Surface, bool Whole, int Width, int Height,
                        std::array<SDL_Rect, TDamage::kCapacity>& Rects) {
    const TDamage Damage = Surface.Damage();
    Surface.Damage().Clear();
    // The window may already have another size than the paint box, whose resize event is
    // still queued: only what lies inside both is shown. SDL itself would pass a rectangle
    // beyond the window's edge on to the X server, which refuses it.
    const SDL_Rect Bounds = {0, 0, std::min(Surface.Width(), Width),
                             std::min(Surface.Height(), Height)};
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
    return Count;
}

int TWindow::CopyToWindow(SDL_Surface* Target, bool Whole,
                          std::array<SDL_Rect, TDamage::kCapacity>& Rects) {
    std::scoped_lock Lock(m_paintBox.Canvas);
    TSurface& Surface = m_paintBox.Surface();
    const int Count = TakeDamage(Surface, Whole, Target ? Target->w / m_scale : 0,
                                 Target ? Target->h / m_scale : 0, Rects);
    if (!Whole)
        m_framesRunning = Count > 0;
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
    const int K = m_scale;
    for (int I = 0; I < Count; ++I) {
        // SDL's scaled copy is nearest-neighbour, so each pixel becomes a K x K block.
        const SDL_Rect Source = Rects[I];
        Rects[I] = {K * Source.x, K * Source.y, K * Source.w, K * Source.h};
        SDL_Rect Destination = Rects[I]; // the copies write the clipped rectangle back
        if (K == 1)
            SDL_BlitSurface(m_source.get(), &Source, Target, &Destination);
        else
            SDL_BlitScaled(m_source.get(), &Source, Target, &Destination);
    }
    if (Whole && K > 1) {
        // The strips a window of a size that is no multiple of the scale has past the last
        // whole block, in the paint box's colour.
        const std::uint32_t Pixel = ToPixel(m_paintBox.Color()); // 0xRRGGBB
        const std::uint32_t Fill =
            SDL_MapRGB(Target->format, Uint8(Pixel >> 16), Uint8(Pixel >> 8), Uint8(Pixel));
        const int Right = K * Surface.Width(), Bottom = K * Surface.Height();
        const SDL_Rect Strips[2] = {{Right, 0, Target->w - Right, Target->h},
                                    {0, Bottom, Right, Target->h - Bottom}};
        for (const SDL_Rect& Strip : Strips)
            if (Strip.w > 0 && Strip.h > 0)
                SDL_FillRect(Target, &Strip, Fill);
        Rects[0] = {0, 0, Target->w, Target->h};
        return 1;
    }
    return Count;
}

} // namespace platform
