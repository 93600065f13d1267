#include "WaylandWindow.h"

#include "Compositor.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/window/Words.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <libdecor.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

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

// libdecor's interface has room for members to come, left empty.
libdecor_frame_interface* FrameInterface() {
    static libdecor_frame_interface Interface = [] {
        libdecor_frame_interface Made{};
        Made.configure = TWaylandWindow::OnConfigure;
        Made.close = TWaylandWindow::OnClose;
        Made.commit = TWaylandWindow::OnCommit;
        Made.dismiss_popup = TWaylandWindow::OnDismiss;
        return Made;
    }();
    return &Interface;
}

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

TWaylandWindow::TShmBuffer::~TShmBuffer() {
    if (Handle)
        wl_buffer_destroy(Handle);
    if (Pixels)
        munmap(Pixels, Bytes);
}

TWaylandWindow::TWaylandWindow(TWaylandGlobals& Globals, TForm& Form)
    : m_globals(Globals), m_logicalWidth(Form.ClientWidth()), m_logicalHeight(Form.ClientHeight()) {
    m_surface = wl_compositor_create_surface(m_globals.Compositor);
    if (!m_surface)
        throw Exception(CannotCreate());
    wl_surface_add_listener(m_surface, &kSurfaceListener, this);
    m_frame = libdecor_decorate(m_globals.Decor, m_surface, FrameInterface(), this);
    if (!m_frame) {
        wl_surface_destroy(m_surface);
        throw Exception(CannotCreate("libdecor made no frame"));
    }
    libdecor_frame_set_title(m_frame, Form.Caption().c_str());
    libdecor_frame_set_app_id(m_frame, "pelotas");
    libdecor_frame_set_min_content_size(m_frame, 1, 1);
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

TWaylandWindow::~TWaylandWindow() {
    m_globals.Window = nullptr;
    if (m_callback)
        wl_callback_destroy(m_callback);
    for (auto& Buffer : m_buffers)
        Buffer.reset();
    if (m_fraction)
        wp_fractional_scale_v1_destroy(m_fraction);
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    libdecor_frame_unref(m_frame);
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
    libdecor_frame_map(m_frame);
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
    if (!m_globals.DecorError.empty())
        throw Exception(CannotShow(m_globals.DecorError));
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
    if (Now == m_made)
        return;
    m_made = Now;
    m_events.push_back({K::kResized, Now.Width, Now.Height, Now.Scale});
}

void TWaylandWindow::OnConfigure(libdecor_frame* Frame, libdecor_configuration* Configuration,
                                 void* Data) {
    auto& Self = *static_cast<TWaylandWindow*>(Data);
    int Width = 0, Height = 0;
    // No size: the window's own, as the program last had it.
    if (!libdecor_configuration_get_content_size(Configuration, Frame, &Width, &Height) ||
        Width <= 0 || Height <= 0) {
        Width = Self.m_logicalWidth;
        Height = Self.m_logicalHeight;
    }
    libdecor_state* const State = libdecor_state_new(Width, Height);
    libdecor_frame_commit(Frame, State, Configuration);
    libdecor_state_free(State);
    Self.m_logicalWidth = Width;
    Self.m_logicalHeight = Height;
    Self.Resized();
    if (!std::exchange(Self.m_configured, true))
        Self.m_events.push_back({K::kShown});
}

void TWaylandWindow::OnClose(libdecor_frame*, void* Data) {
    static_cast<TWaylandWindow*>(Data)->m_events.push_back({K::kClosed});
}

void TWaylandWindow::OnCommit(libdecor_frame*, void* Data) {
    wl_surface_commit(static_cast<TWaylandWindow*>(Data)->m_surface);
}

void TWaylandWindow::OnDismiss(libdecor_frame*, const char*, void*) {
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
            B = std::make_unique<TShmBuffer>();
            Make(*B, Width, Height);
            return B.get();
        }
    // One of another size, made anew.
    for (auto& B : m_buffers)
        if (!B->Busy) {
            if (m_shown == B.get())
                m_shown = nullptr;
            B = std::make_unique<TShmBuffer>();
            Make(*B, Width, Height);
            return B.get();
        }
    return nullptr;
}

void TWaylandWindow::Make(TShmBuffer& Buffer, int Width, int Height) {
    const std::size_t Pitch = std::size_t(Width) * 4;
    const std::size_t Bytes = Pitch * std::size_t(Height);
    if (Bytes > 0x7FFFFFFF) // what wl_shm's pool can hold
        throw std::bad_alloc();
    const int File = memfd_create("pelotas-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (File < 0)
        throw std::bad_alloc();
    // The pages are taken now: a frame's memory missing later would end the program with
    // SIGBUS under the drawing lock, not with its line.
    if (ftruncate(File, off_t(Bytes)) != 0 || posix_fallocate(File, 0, off_t(Bytes)) != 0) {
        close(File);
        throw std::bad_alloc();
    }
    void* const Address = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, File, 0);
    if (Address == MAP_FAILED) {
        close(File);
        throw std::bad_alloc();
    }
    Buffer.Pixels = static_cast<std::uint8_t*>(Address);
    Buffer.Bytes = Bytes;
    wl_shm_pool* const Pool = wl_shm_create_pool(m_globals.Shm, File, int(Bytes));
    Buffer.Handle =
        wl_shm_pool_create_buffer(Pool, 0, Width, Height, int(Pitch), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(Pool);
    close(File);
    wl_buffer_add_listener(Buffer.Handle, &kBufferListener, this);
    Buffer.Pitch = Pitch;
    Buffer.Width = Width;
    Buffer.Height = Height;
    Buffer.WhollyStale = true;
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
