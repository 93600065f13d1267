#include "WaylandWindow.h"

#include "Compositor.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/window/Words.h"

#include "fractional-scale-v1-client-protocol.h"
#include "platform/window/TitleBar.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

namespace {

using K = TWindowEvent::TKind;

// Past this long without the frame callback the last commit asked for, the compositor shows
// none of the window (minimised, on another workspace, wholly covered): nothing is drawn until
// it asks again.
constexpr std::chrono::milliseconds kHiddenAfter(250);

// Bound at version 2: neither bounds nor capabilities are said.
constexpr xdg_toplevel_listener kToplevelListener = {.configure =
                                                         TWaylandWindow::OnToplevelConfigure,
                                                     .close = TWaylandWindow::OnClose,
                                                     .configure_bounds = nullptr,
                                                     .wm_capabilities = nullptr};
constexpr xdg_surface_listener kXdgSurfaceListener = {.configure =
                                                          TWaylandWindow::OnSurfaceConfigure};
constexpr zxdg_toplevel_decoration_v1_listener kDecorationListener = {
    .configure = TWaylandWindow::OnDecorationMode};
constexpr wl_buffer_listener kCursorListener = {.release = [](void*, wl_buffer*) {}};

// The pointer's first button, as Linux's input events number it.
constexpr std::uint32_t kLeftButton = 0x110, kRightButton = 0x111;

constexpr wl_callback_listener kFrameListener = {.done = TWaylandWindow::OnFrameDone};
constexpr wl_buffer_listener kBufferListener = {.release = TWaylandWindow::OnRelease};
constexpr wl_surface_listener kSurfaceListener = {.enter = TWaylandWindow::OnEnter,
                                                  .leave = TWaylandWindow::OnLeave};
constexpr wp_fractional_scale_v1_listener kFractionListener = {
    .preferred_scale = TWaylandWindow::OnPreferredScale};

void Add(std::vector<TRect>& Rects, bool& Whole, TRect Rect, std::size_t Capacity) {
    if (Whole || Rect.Empty())
        return;
    if (Rects.size() == Capacity) {
        Whole = true;
        Rects.clear();
        return;
    }
    Rects.push_back(Rect);
}

} // namespace

TWaylandWindow::TWaylandWindow(TWaylandGlobals& Globals, TForm& Form,
                               const std::vector<TImage>& Icons)
    : m_globals(Globals), m_logicalWidth(Form.ClientWidth()), m_logicalHeight(Form.ClientHeight()),
      m_floatingWidth(m_logicalWidth), m_floatingHeight(m_logicalHeight), m_caption(Form.Caption()),
      m_icons(Icons) {
    // What is made before a failure goes with it, and the globals keep no pointer to a window
    // that was never made.
    try {
        Make();
    } catch (...) {
        Release();
        throw;
    }
}

TWaylandWindow::~TWaylandWindow() {
    Release();
}

void TWaylandWindow::Make() {
    m_surface = wl_compositor_create_surface(m_globals.Compositor);
    m_cursor = wl_compositor_create_surface(m_globals.Compositor);
    if (!m_surface || !m_cursor)
        throw Exception(CannotCreate());
    wl_surface_add_listener(m_surface, &kSurfaceListener, this);
    m_xdgSurface = xdg_wm_base_get_xdg_surface(m_globals.Shell, m_surface);
    xdg_surface_add_listener(m_xdgSurface, &kXdgSurfaceListener, this);
    m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
    xdg_toplevel_add_listener(m_toplevel, &kToplevelListener, this);
    xdg_toplevel_set_title(m_toplevel, m_caption.c_str());
    xdg_toplevel_set_app_id(m_toplevel, "pelotas");
    // The compositor's own frame where it offers one; it says at the first configure.
    if (m_globals.Decorations) {
        m_decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(m_globals.Decorations, m_toplevel);
        zxdg_toplevel_decoration_v1_add_listener(m_decoration, &kDecorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(m_decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (m_globals.Viewporter) {
        m_viewport = wp_viewporter_get_viewport(m_globals.Viewporter, m_surface);
        if (m_globals.Fractional) {
            m_fraction = wp_fractional_scale_manager_v1_get_fractional_scale(m_globals.Fractional,
                                                                             m_surface);
            wp_fractional_scale_v1_add_listener(m_fraction, &kFractionListener, this);
        }
    }
    m_globals.Window = this;
    Resized();
    m_events.clear(); // made at that size: nothing to say
}

void TWaylandWindow::Release() {
    m_globals.Window = nullptr;
    if (m_callback)
        wl_callback_destroy(m_callback);
    m_frame.reset();
    for (auto& Buffer : m_buffers)
        Buffer.reset();
    if (m_fraction)
        wp_fractional_scale_v1_destroy(m_fraction);
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    if (m_decoration)
        zxdg_toplevel_decoration_v1_destroy(m_decoration);
    if (m_toplevel)
        xdg_toplevel_destroy(m_toplevel);
    if (m_xdgSurface)
        xdg_surface_destroy(m_xdgSurface);
    if (m_cursor)
        wl_surface_destroy(m_cursor);
    for (auto& Made : m_cursors)
        Made.Buffer.reset();
    if (m_surface)
        wl_surface_destroy(m_surface);
    wl_display_flush(m_globals.Connection);
}

std::chrono::milliseconds TWaylandWindow::FramePeriod() const {
    for (const auto& [Output, Said] : m_globals.Outputs)
        if (Said.Refresh > 0)
            return std::chrono::milliseconds(std::max(1, 1000000 / Said.Refresh));
    return kRefreshPeriod;
}

void TWaylandWindow::Show() {
    // The first commit, without a buffer: the compositor answers with the configure that says
    // the window's size, and the first frame follows it.
    wl_surface_commit(m_surface);
    wl_display_flush(m_globals.Connection);
}

void TWaylandWindow::Dispatch(const TSink& Sink) {
    Read();
    if (m_callback && !m_hidden && std::chrono::steady_clock::now() - m_asked > kHiddenAfter) {
        m_hidden = true;
        m_events.push_back({K::kHidden});
    }
    // The sink may present, which commits: what came is said after it has all been read.
    std::vector<TWindowEvent> Events;
    Events.swap(m_events);
    for (const TWindowEvent& Event : Events)
        Sink(Event);
}

void TWaylandWindow::Read() {
    wl_display* const D = m_globals.Connection;
    while (wl_display_prepare_read(D) != 0)
        if (wl_display_dispatch_pending(D) < 0)
            Check();
    // The loop has waited already: this reads what is there, and never waits for more.
    pollfd Ready = {wl_display_get_fd(D), POLLIN, 0};
    if (poll(&Ready, 1, 0) > 0 && (Ready.revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(D) < 0 && errno != EAGAIN)
            Check();
    } else {
        wl_display_cancel_read(D);
    }
    wl_display_dispatch_pending(D);
    Check();
}

void TWaylandWindow::Check() {
    const std::string Failure = CompositorFailure(m_globals.Connection);
    if (!Failure.empty())
        throw Exception(Failure);
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

bool TWaylandWindow::Flush() {
    wl_display* const D = m_globals.Connection;
    if (wl_display_flush(D) < 0 && errno != EAGAIN)
        Check();
    // Events read meanwhile wait in the queue, where the descriptor says nothing of them.
    if (wl_display_prepare_read(D) != 0)
        return true;
    wl_display_cancel_read(D);
    return false;
}

int TWaylandWindow::ChooseScale() const {
    int Scale = 0;
    for (const auto& [Output, Said] : m_globals.Outputs)
        if (m_on.empty() || m_on.contains(Output))
            Scale = std::max(Scale, Said.Scale);
    return std::max(Scale, 1);
}

void TWaylandWindow::OutputChanged() {
    Resized();
}

int TWaylandWindow::Fraction() const {
    if (m_preferred > 0)
        return m_preferred;
    int Scale120 = 0;
    for (const auto& [Output, Said] : m_globals.Outputs)
        if ((m_on.empty() || m_on.contains(Output)) && Said.LogicalWidth > 0 && Said.Width > 0) {
            // A mode turned a quarter has its sides the other way round.
            const double Ratio = double(std::max(Said.Width, Said.Height)) /
                                 double(std::max(Said.LogicalWidth, Said.LogicalHeight));
            // The compositor rounds the logical size: its scale is a whole number of 120ths.
            Scale120 = std::max(Scale120, int(std::lround(Ratio * 120)));
        }
    return Scale120;
}

void TWaylandWindow::Resized() {
    // On a fractionally scaled output a buffer of the output's own pixels, shown through the
    // viewport at the window's logical size, is not stretched by the compositor: the paint box
    // is drawn in it at the whole number at or below the scale. Elsewhere the buffer has the
    // whole-number scale the compositor asks for.
    const int Scale120 = Fraction();
    TWindowSize Now;
    if (m_viewport && Scale120 > 0 && Scale120 % 120 != 0) {
        m_scale = 0;
        Now = {int(std::lround(double(m_logicalWidth) * Scale120 / 120)),
               int(std::lround(double(m_logicalHeight) * Scale120 / 120)),
               std::max(1, Scale120 / 120)};
    } else {
        m_scale = Scale120 > 0 && m_preferred > 0 ? Scale120 / 120 : ChooseScale();
        Now = {m_scale * m_logicalWidth, m_scale * m_logicalHeight, m_scale};
    }
    Framed([&] {
        m_frame->Layout(m_logicalWidth, m_logicalHeight, m_scale, Scale120 / 120.0,
                        !m_maximized && !m_tiled && !m_fullscreen, !m_fullscreen);
    });
    if (Now == m_made)
        return;
    m_made = Now;
    m_events.push_back({K::kResized, Now.Width, Now.Height, Now.Scale});
}

template <typename TDo> void TWaylandWindow::Framed(TDo Do, bool Always) {
    if (!m_frame && !Always)
        return;
    // Said once libwayland has returned from the event that led here.
    try {
        Do();
    } catch (const std::bad_alloc&) {
        if (!m_failure)
            m_failure =
                std::make_exception_ptr(Exception(NotEnoughMemory(m_made.Width, m_made.Height)));
    } catch (...) {
        if (!m_failure)
            m_failure = std::current_exception();
    }
}

void TWaylandWindow::Frame() {
    const bool Own = !m_serverSide && m_globals.Subcompositor;
    if (Own && !m_frame) {
        m_frame = std::make_unique<TWaylandFrame>(
            TWaylandFrame::TServices{m_globals.Compositor, m_globals.Subcompositor, m_globals.Shm,
                                     m_globals.Viewporter},
            m_surface, m_caption, m_icons);
        xdg_toplevel_set_min_size(m_toplevel, kTitleBarMinimumWidth, kTitleBarHeight + 1);
    } else if (!Own && m_frame) {
        m_frame.reset();
        xdg_toplevel_set_min_size(m_toplevel, 1, 1);
    }
}

void TWaylandWindow::OnToplevelConfigure(void* Data, xdg_toplevel*, std::int32_t Width,
                                         std::int32_t Height, wl_array* States) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    Self.m_pendingWidth = Width;
    Self.m_pendingHeight = Height;
    Self.m_maximized = Self.m_fullscreen = Self.m_tiled = Self.m_active = false;
    const auto* State = static_cast<const std::uint32_t*>(States->data);
    for (std::size_t I = 0; I < States->size / sizeof *State; ++I)
        switch (State[I]) {
        case XDG_TOPLEVEL_STATE_MAXIMIZED:
            Self.m_maximized = true;
            break;
        case XDG_TOPLEVEL_STATE_FULLSCREEN:
            Self.m_fullscreen = true;
            break;
        case XDG_TOPLEVEL_STATE_ACTIVATED:
            Self.m_active = true;
            break;
        case XDG_TOPLEVEL_STATE_TILED_LEFT:
        case XDG_TOPLEVEL_STATE_TILED_RIGHT:
        case XDG_TOPLEVEL_STATE_TILED_TOP:
        case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
            Self.m_tiled = true;
            break;
        default:
            break;
        }
}

void TWaylandWindow::OnDecorationMode(void* Data, zxdg_toplevel_decoration_v1*,
                                      std::uint32_t Mode) {
    static_cast<TWaylandWindow*>(Data)->m_serverSide =
        Mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

void TWaylandWindow::OnSurfaceConfigure(void* Data, xdg_surface* Surface, std::uint32_t Serial) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    xdg_surface_ack_configure(Surface, Serial);
    Self.Framed([&] { Self.Frame(); }, true);
    // The size asked for is the window's, the program's title bar in it. None: the size it had
    // when it was last neither maximised, fullscreen nor tiled (a window put back from
    // maximised is asked for none, and goes back to its own).
    const int Title = Self.m_frame && !Self.m_fullscreen ? kTitleBarHeight : 0;
    const bool Floating = !Self.m_maximized && !Self.m_fullscreen && !Self.m_tiled;
    if (Self.m_pendingWidth > 0 && Self.m_pendingHeight > 0) {
        Self.m_logicalWidth = std::max(1, int(Self.m_pendingWidth));
        Self.m_logicalHeight = std::max(1, Self.m_pendingHeight - Title);
    } else if (Floating) {
        Self.m_logicalWidth = Self.m_floatingWidth;
        Self.m_logicalHeight = Self.m_floatingHeight;
    }
    if (Floating) {
        Self.m_floatingWidth = Self.m_logicalWidth;
        Self.m_floatingHeight = Self.m_logicalHeight;
    }
    xdg_surface_set_window_geometry(Surface, 0, -Title, Self.m_logicalWidth,
                                    Self.m_logicalHeight + Title);
    Self.Framed([&] { Self.m_frame->SetActive(Self.m_active); });
    Self.Resized();
    wl_surface_commit(Self.m_surface);
    if (!std::exchange(Self.m_configured, true))
        Self.m_events.push_back({K::kShown});
}

void TWaylandWindow::OnClose(void* Data, xdg_toplevel*) {
    static_cast<TWaylandWindow*>(Data)->m_events.push_back({K::kClosed});
}

void TWaylandWindow::PointerEnter(std::uint32_t Serial, wl_surface* Surface, double X, double Y) {
    m_pointerOn = Surface;
    m_entered = Serial;
    m_cursorShown.reset();
    PointerMotion(X, Y);
}

void TWaylandWindow::PointerMotion(double X, double Y) {
    Framed([&] { m_frame->PointerAt(m_pointerOn, X, Y); });
    // Over the paint box too, where the compositor would otherwise show no pointer at all.
    if (m_pointerOn)
        Framed([&] { ShowCursor(m_frame ? m_frame->Shape() : TCursorShape::kArrow); }, true);
}

void TWaylandWindow::PointerLeave() {
    m_pointerOn = nullptr;
    m_cursorShown.reset();
    Framed([&] { m_frame->PointerAt(nullptr, 0, 0); });
}

void TWaylandWindow::ShowCursor(TCursorShape Shape) {
    const int Scale = m_scale > 0 ? m_scale : std::max(1, Fraction() / 120);
    // Made for another scale: let go of once the new one is on the surface.
    decltype(m_cursors) Old;
    if (Scale != m_cursorScale) {
        Old.swap(m_cursors);
        m_cursorScale = Scale;
        m_cursorShown.reset();
    }
    if (m_cursorShown == Shape)
        return;
    const auto Index = std::size_t(Shape);
    if (!m_cursors[Index].Buffer) {
        const TCursorImage Image = Cursor(Shape, Scale);
        m_cursors[Index].Buffer = std::make_unique<TSharedBuffer>(
            m_globals.Shm, Image.Side, Image.Side, WL_SHM_FORMAT_ARGB8888, &kCursorListener, this);
        std::memcpy(m_cursors[Index].Buffer->Pixels, Image.Pixels.data(), Image.Pixels.size() * 4);
        m_cursors[Index].HotX = Image.HotX;
        m_cursors[Index].HotY = Image.HotY;
    }
    const TSharedBuffer& Buffer = *m_cursors[Index].Buffer;
    wl_surface_attach(m_cursor, Buffer.Handle, 0, 0);
    wl_surface_set_buffer_scale(m_cursor, Scale);
    wl_surface_damage_buffer(m_cursor, 0, 0, Buffer.Width, Buffer.Height);
    wl_surface_commit(m_cursor);
    wl_pointer_set_cursor(m_globals.Pointer, m_entered, m_cursor, m_cursors[Index].HotX,
                          m_cursors[Index].HotY);
    m_cursorShown = Shape;
}

void TWaylandWindow::PointerButton(std::uint32_t Serial, std::uint32_t Time, std::uint32_t Button,
                                   bool Pressed) {
    if (!m_frame)
        return;
    using P = TWaylandFrame::TPress::TKind;
    if (Button == kRightButton && Pressed && m_frame->OnTitle()) {
        double X = 0, Y = 0;
        m_frame->PointerInWindow(X, Y);
        xdg_toplevel_show_window_menu(m_toplevel, m_globals.Seat, Serial, int(X), int(Y));
        return;
    }
    if (Button != kLeftButton)
        return;
    if (!Pressed) {
        Framed([&] {
            if (m_frame->Release())
                m_events.push_back({K::kClosed});
        });
        return;
    }
    TWaylandFrame::TPress Press;
    Framed([&] { Press = m_frame->Press(Time); });
    if (Press.Kind == P::kMove)
        xdg_toplevel_move(m_toplevel, m_globals.Seat, Serial);
    else if (Press.Kind == P::kResize)
        xdg_toplevel_resize(m_toplevel, m_globals.Seat, Serial, Press.Edges);
    else if (Press.Kind == P::kMaximize && m_maximized)
        xdg_toplevel_unset_maximized(m_toplevel);
    else if (Press.Kind == P::kMaximize)
        xdg_toplevel_set_maximized(m_toplevel);
}

void TWaylandWindow::OnEnter(void* Data, wl_surface*, wl_output* Output) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    Self.m_on.insert(Output);
    Self.Resized();
}

void TWaylandWindow::OnLeave(void* Data, wl_surface*, wl_output* Output) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    Self.m_on.erase(Output);
    Self.Resized();
}

void TWaylandWindow::OnPreferredScale(void* Data, wp_fractional_scale_v1*, std::uint32_t Scale120) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    Self.m_preferred = int(Scale120);
    Self.Resized();
}

void TWaylandWindow::OnFrameDone(void* Data, wl_callback* Callback, std::uint32_t) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    wl_callback_destroy(Callback);
    Self.m_callback = nullptr;
    if (std::exchange(Self.m_hidden, false))
        Self.m_events.push_back({K::kShown});
    // What was drawn while the compositor was still showing the last frame.
    if (Self.m_drawn && Self.Damaged())
        Self.Commit();
}

void TWaylandWindow::OnRelease(void* Data, wl_buffer* Handle) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    for (auto& Buffer : Self.m_buffers)
        if (Buffer && Buffer->Handle == Handle)
            Buffer->Busy = false;
    // A frame that found every buffer held was not drawn: all of it is drawn now.
    if (std::exchange(Self.m_refused, false))
        Self.m_events.push_back({K::kExposed});
}

TWaylandWindow::TShmBuffer::TShmBuffer(wl_shm* Shm, int Columns, int Rows, TWaylandWindow* Window)
    : TSharedBuffer(Shm, Columns, Rows, WL_SHM_FORMAT_XRGB8888, &kBufferListener, Window) {
}

TFrameBuffer* TWaylandWindow::Buffer(int Width, int Height) {
    if (Width <= 0 || Height <= 0 || !m_configured)
        return nullptr;
    if (m_drawn && (m_drawn->Width != Width || m_drawn->Height != Height)) {
        // Drawn at a size the window no longer has: never shown.
        m_drawn = nullptr;
        m_damage.clear();
        m_wholeDamage = false;
    }
    TShmBuffer* Target = m_drawn ? m_drawn : Take(Width, Height);
    if (!Target) {
        m_refused = true;
        return nullptr;
    }
    if (Target != m_drawn) {
        Refresh(*Target);
        m_drawn = Target;
    }
    // XRGB, its unused byte set all the same: weston's headless output keeps that byte as its
    // alpha, and its screenshots would show the window transparent.
    TPixelFormat Format;
    Format.Opaque = 0xFF000000;
    m_buffer = {Target->Pixels, Target->Pitch, Width, Height, Format};
    return &m_buffer;
}

TWaylandWindow::TShmBuffer* TWaylandWindow::Take(int Width, int Height) {
    const auto Fits = [&](const std::unique_ptr<TShmBuffer>& B) {
        return B && !B->Busy && B->Width == Width && B->Height == Height;
    };
    // The one shown last, where the compositor has done with it: nothing to bring over.
    if (m_shown && !m_shown->Busy && m_shown->Width == Width && m_shown->Height == Height)
        return m_shown;
    for (auto& B : m_buffers)
        if (Fits(B))
            return B.get();
    for (auto& B : m_buffers)
        if (!B) {
            B = std::make_unique<TShmBuffer>(m_globals.Shm, Width, Height, this);
            return B.get();
        }
    // One of another size, made anew.
    for (auto& B : m_buffers)
        if (!B->Busy) {
            if (m_shown == B.get())
                m_shown = nullptr;
            B = std::make_unique<TShmBuffer>(m_globals.Shm, Width, Height, this);
            return B.get();
        }
    return nullptr;
}

void TWaylandWindow::Refresh(TShmBuffer& Buffer) {
    Buffer.Scale = m_scale;
    Buffer.ShownWidth = m_logicalWidth;
    Buffer.ShownHeight = m_logicalHeight;
    if (&Buffer == m_shown || !m_shown || m_shown->Width != Buffer.Width ||
        m_shown->Height != Buffer.Height) {
        // Of another size than the one shown, it is drawn whole: the window was resized.
        Buffer.Stale.clear();
        Buffer.WhollyStale = false;
        return;
    }
    const auto Copy = [&](const TRect& R) {
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            std::memcpy(Buffer.Pixels + std::size_t(Y) * Buffer.Pitch + std::size_t(R.Left) * 4,
                        m_shown->Pixels + std::size_t(Y) * m_shown->Pitch + std::size_t(R.Left) * 4,
                        std::size_t(R.Right - R.Left) * 4);
    };
    if (Buffer.WhollyStale)
        Copy({0, 0, Buffer.Width, Buffer.Height});
    else
        for (const TRect& R : Buffer.Stale)
            Copy(R);
    Buffer.Stale.clear();
    Buffer.WhollyStale = false;
}

void TWaylandWindow::Put(std::span<const TRect> Rects) {
    if (!m_drawn)
        return;
    for (const TRect& R : Rects)
        Add(m_damage, m_wholeDamage, R, kRects);
    // While the compositor has not asked for the next frame, what is drawn waits for it.
    if (!m_callback && Damaged())
        Commit();
}

void TWaylandWindow::Commit() {
    TShmBuffer& Drawn = *std::exchange(m_drawn, nullptr);
    wl_surface_attach(m_surface, Drawn.Handle, 0, 0);
    wl_surface_set_buffer_scale(m_surface, std::max(Drawn.Scale, 1));
    if (m_viewport) {
        if (Drawn.Scale == 0)
            wp_viewport_set_destination(m_viewport, Drawn.ShownWidth, Drawn.ShownHeight);
        else
            wp_viewport_set_destination(m_viewport, -1, -1);
    }
    if (m_wholeDamage)
        wl_surface_damage_buffer(m_surface, 0, 0, Drawn.Width, Drawn.Height);
    else
        for (const TRect& R : m_damage)
            wl_surface_damage_buffer(m_surface, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    // The others are now behind by what this one changed.
    for (auto& B : m_buffers)
        if (B && B.get() != &Drawn) {
            if (m_wholeDamage) {
                B->WhollyStale = true;
                B->Stale.clear();
            } else
                for (const TRect& R : m_damage)
                    Add(B->Stale, B->WhollyStale, R, kRects);
        }
    m_damage.clear();
    m_wholeDamage = false;
    m_callback = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_callback, &kFrameListener, this);
    m_asked = std::chrono::steady_clock::now();
    wl_surface_commit(m_surface);
    Drawn.Busy = true;
    m_shown = &Drawn;
}

} // namespace platform
