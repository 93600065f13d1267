/*
 * Surrounds the window's surface with five subsurfaces and turns pointer input on them into
 * requests for the window. Layout records scale and geometry, then has Draw paint and commit the
 * parts that changed; SetActive, PointerAt, Press and Release redraw the title bar as its look
 * changes. PointerAt must come before Press, Release and Shape, which rely on the part and
 * position it stored. Each drawing gets a new buffer, and the one it replaces lives in m_buffers
 * until both Retire and OnRelease have had their say.
 */
#include "WaylandFrame.h"

#include "platform/framework/Exception.h"
#include "platform/window/TitleBar.h"
#include "platform/window/Words.h"

#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

constexpr wl_buffer_listener kBufferListener = {.release = TWaylandFrame::OnRelease};

// Two presses on the title bar this close together: the window maximised, or back.
constexpr std::uint32_t kDoubleClickMs = 400;
// How far along an edge from a corner the corner's resizing reaches, in logical pixels.
constexpr int kCorner = 16;

} // namespace

// A buffer of the frame's own, destroyed once the compositor has let go of it and a newer one
// has taken its place.
struct TWaylandFrame::TBuffer : TSharedBuffer {
    using TSharedBuffer::TSharedBuffer;
    // Set once no part shows the buffer any more; with Busy clear as well, it can be destroyed.
    bool Retired = false;
};

TWaylandFrame::TWaylandFrame(const TServices& Services, wl_surface* Parent, std::string Caption,
                             std::vector<TImage> Icons)
    : m_services(Services), m_parent(Parent), m_caption(std::move(Caption)),
      m_icons(std::move(Icons)) {
    for (TPart& Part : m_parts) {
        Part.Surface = wl_compositor_create_surface(m_services.Compositor);
        Part.Sub = Part.Surface ? wl_subcompositor_get_subsurface(m_services.Subcompositor,
                                                                  Part.Surface, m_parent)
                                : nullptr;
        // A constructor that throws never runs the destructor, so the parts made so far are
        // destroyed here by hand. Those not reached yet hold null handles, which DestroyParts
        // skips.
        if (!Part.Sub) {
            DestroyParts();
            throw Exception(CannotCreate("no frame could be made for it"));
        }
        // Its own commits show it: the title bar follows the pointer whether or not the paint
        // box is drawn meanwhile.
        wl_subsurface_set_desync(Part.Sub);
        if (m_services.Viewporter)
            Part.Viewport = wp_viewporter_get_viewport(m_services.Viewporter, Part.Surface);
    }
}

// The surfaces go here, before the members are destroyed and m_buffers frees the pixels they
// showed.
TWaylandFrame::~TWaylandFrame() {
    DestroyParts();
}

// Takes each part's viewport and subsurface down before the surface they belong to. The handles
// are not reset, so this may run only once on a frame.
void TWaylandFrame::DestroyParts() {
    for (TPart& Part : m_parts) {
        if (Part.Viewport)
            wp_viewport_destroy(Part.Viewport);
        if (Part.Sub)
            wl_subsurface_destroy(Part.Sub);
        if (Part.Surface)
            wl_surface_destroy(Part.Surface);
    }
}

void TWaylandFrame::Layout(int Width, int Height, int BufferScale, double Fraction, bool Edges,
                           bool Shown) {
    const int T = kTitleBarHeight, E = kFrameEdge;
    struct TPlace {
        int X, Y, Width, Height;
    };
    // In the order of the enum that indexes m_parts. For a paint box 800 wide the top edge starts
    // at -6 and is 812 wide, so it covers both corners; the side edges run from the title bar's
    // top to the paint box's bottom.
    const TPlace Places[kParts] = {
        {0, -T, Width, T},              // the title bar
        {-E, -T - E, Width + 2 * E, E}, // the top edge, over the title bar
        {-E, Height, Width + 2 * E, E}, // the bottom edge
        {-E, -T, E, Height + T},        // the left edge
        {Width, -T, E, Height + T},     // the right edge
    };
    // Compared before the members are overwritten: a new scale needs new pixels even where the
    // logical geometry stays the same.
    const bool Rescaled = BufferScale != m_bufferScale || Fraction != m_fraction;
    m_bufferScale = BufferScale;
    m_fraction = Fraction;
    m_edges = Edges;
    m_shown = Shown;
    for (int I = 0; I < kParts; ++I) {
        TPart& Part = m_parts[I];
        const TPlace& At = Places[I];
        const bool Visible = Shown && (I == kTitle || Edges) && At.Width > 0 && At.Height > 0;
        // Only a part that was visible and stays so unchanged is skipped. A hidden one goes on to
        // Draw, which takes its buffer off if it still has one.
        if (Visible && At.X == Part.X && At.Y == Part.Y && At.Width == Part.Width &&
            At.Height == Part.Height && Part.Visible && !Rescaled)
            continue;
        if (At.X != Part.X || At.Y != Part.Y)
            wl_subsurface_set_position(Part.Sub, At.X, At.Y); // at the window's next commit
        Part.X = At.X, Part.Y = At.Y, Part.Width = At.Width, Part.Height = At.Height;
        Part.Visible = Visible;
        Draw(Part);
    }
}

void TWaylandFrame::SetActive(bool Active) {
    if (std::exchange(m_active, Active) != Active)
        Draw(m_parts[kTitle]);
}

bool TWaylandFrame::Owns(const wl_surface* Surface) const {
    return std::any_of(std::begin(m_parts), std::end(m_parts),
                       [&](const TPart& Part) { return Part.Surface == Surface; });
}

void TWaylandFrame::PointerAt(const wl_surface* Surface, double X, double Y) {
    // Stays null for the paint box's surface or for none. The position is stored all the same, and
    // PointerInWindow then adds no offset to it.
    m_on = nullptr;
    for (const TPart& Part : m_parts)
        if (Part.Surface == Surface)
            m_on = &Part;
    m_x = X, m_y = Y;
    // OnTitle reads m_on, so this has to follow the search above.
    const bool Hovered = OnTitle() && X >= m_parts[kTitle].Width - kCloseButtonWidth;
    if (std::exchange(m_closeHovered, Hovered) != Hovered)
        Draw(m_parts[kTitle]);
}

// The protocol's edge values are bits, so a side and an end combine into a corner: top (1) with
// left (4) is top left (5). On a top edge 812 long, X below 16 gives top left, X from 796 on top
// right, and anything between top alone.
std::uint32_t TWaylandFrame::Edges() const {
    if (!m_on || m_on == &m_parts[kTitle])
        return XDG_TOPLEVEL_RESIZE_EDGE_NONE;
    const auto Ends = [](double At, int Length, std::uint32_t Low, std::uint32_t High) {
        return At < kCorner ? Low : At >= Length - kCorner ? High : 0u;
    };
    constexpr std::uint32_t Top = XDG_TOPLEVEL_RESIZE_EDGE_TOP,
                            Bottom = XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM,
                            Left = XDG_TOPLEVEL_RESIZE_EDGE_LEFT,
                            Right = XDG_TOPLEVEL_RESIZE_EDGE_RIGHT;
    if (m_on == &m_parts[kTop] || m_on == &m_parts[kBottom])
        return (m_on == &m_parts[kTop] ? Top : Bottom) | Ends(m_x, m_on->Width, Left, Right);
    return (m_on == &m_parts[kLeft] ? Left : Right) | Ends(m_y, m_on->Height, Top, Bottom);
}

TCursorShape TWaylandFrame::Shape() const {
    switch (Edges()) {
    case XDG_TOPLEVEL_RESIZE_EDGE_LEFT:
    case XDG_TOPLEVEL_RESIZE_EDGE_RIGHT:
        return TCursorShape::kHorizontal;
    case XDG_TOPLEVEL_RESIZE_EDGE_TOP:
    case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM:
        return TCursorShape::kVertical;
    case XDG_TOPLEVEL_RESIZE_EDGE_TOP_LEFT:
    case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_RIGHT:
        return TCursorShape::kFalling;
    case XDG_TOPLEVEL_RESIZE_EDGE_TOP_RIGHT:
    case XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_LEFT:
        return TCursorShape::kRising;
    default:
        return TCursorShape::kArrow;
    }
}

// A press on the close button only arms it; Release decides whether it was a click. Elsewhere on
// the title bar a press moves the window, or maximises it when it is the second of a pair.
TWaylandFrame::TPress TWaylandFrame::Press(std::uint32_t Time) {
    using K = TPress::TKind;
    if (!m_on)
        return {};
    if (m_on != &m_parts[kTitle])
        return {K::kResize, Edges()};
    if (m_closeHovered) {
        m_closePressed = true;
        Draw(m_parts[kTitle]);
        return {};
    }
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x50 is 336, still a double click.
    const bool Twice = m_lastPress != 0 && Time - m_lastPress < kDoubleClickMs;
    // Zero means no press to pair with, so a real time of 0 is kept as 1. Clearing it after a pair
    // keeps a third press from making another: presses at 1000, 1300 and 1500 give move, maximise,
    // move.
    m_lastPress = Twice ? 0 : std::max<std::uint32_t>(Time, 1);
    return {Twice ? K::kMaximize : K::kMove};
}

// True only if the press began on the close button and PointerAt last found the pointer there, so
// dragging off it before letting go cancels the click.
bool TWaylandFrame::Release() {
    if (!std::exchange(m_closePressed, false))
        return false;
    Draw(m_parts[kTitle]);
    return m_closeHovered;
}

TWaylandFrame::TBuffer* TWaylandFrame::Make(int Width, int Height) {
    // The listener gets this frame as its data, so the frame must stay at one address while its
    // buffers live. The pointer returned stays good as the vector grows, since the vector holds
    // unique_ptrs.
    m_buffers.push_back(std::make_unique<TBuffer>(m_services.Shm, Width, Height,
                                                  WL_SHM_FORMAT_ARGB8888, &kBufferListener, this));
    return m_buffers.back().get();
}

void TWaylandFrame::Retire(TBuffer* Buffer) {
    if (!Buffer)
        return;
    Buffer->Retired = true;
    // While the compositor may still read the pixels the buffer is only marked, and OnRelease
    // erases it later.
    if (!Buffer->Busy)
        std::erase_if(m_buffers, [&](const auto& B) { return B.get() == Buffer; });
}

// A buffer a part still shows is merely marked idle here; Retire then destroys it at once when it
// is replaced.
void TWaylandFrame::OnRelease(void* Data, wl_buffer* Handle) {
    auto& Self = *static_cast<TWaylandFrame*>(Data);
    std::erase_if(Self.m_buffers, [&](const auto& B) {
        if (B->Handle != Handle)
            return false;
        B->Busy = false;
        return B->Retired;
    });
}

void TWaylandFrame::Draw(TPart& Part) {
    if (!Part.Visible) {
        if (Part.Shown) {
            // Committing a null buffer unmaps the surface. Shown being null afterwards keeps a
            // part already hidden from being committed again.
            wl_surface_attach(Part.Surface, nullptr, 0, 0);
            wl_surface_commit(Part.Surface);
            Retire(std::exchange(Part.Shown, nullptr));
        }
        return;
    }
    // In the output's own pixels where a viewport shows it at a fractional scale, else in the
    // buffer scale's.
    const bool Viewed = m_bufferScale == 0 && Part.Viewport;
    // At a fraction of 1.5 an edge of 812 x 6 gets a buffer of 1218 x 9. Without a viewport, a
    // buffer scale of 0 falls back to 1.
    const double Scale = Viewed ? m_fraction : std::max(m_bufferScale, 1);
    const int Width = std::max(1, int(std::lround(Part.Width * Scale)));
    const int Height = std::max(1, int(std::lround(Part.Height * Scale)));
    // Made before anything is attached: if it throws, the part goes on showing its old buffer.
    TBuffer* const Buffer = Make(Width, Height);
    auto* const Pixels = reinterpret_cast<std::uint32_t*>(Buffer->Pixels);
    if (&Part == &m_parts[kTitle]) {
        DrawTitleBar(Pixels, std::size_t(Width) * 4, Width, Height, Scale, m_caption, m_icons,
                     {m_active, m_closeHovered, m_closePressed});
    } else {
        // Transparent but for a line along the window's side, a pixel of the scale wide.
        std::fill(Pixels, Pixels + std::size_t(Width) * std::size_t(Height), 0u);
        const int Line = std::max(1, int(std::floor(Scale)));
        // The top and bottom lines start one line width outside the window and end one beyond it,
        // so they meet the side lines at the corners. At scale 1 and a width of 800 they fill
        // columns 5 to 806 of 812.
        const int E = int(std::lround(kFrameEdge * Scale));
        const auto Fill = [&](int L, int T, int R, int B) {
            for (int Y = std::max(T, 0); Y < std::min(B, Height); ++Y)
                std::fill(Pixels + std::size_t(Y) * std::size_t(Width) + std::max(L, 0),
                          Pixels + std::size_t(Y) * std::size_t(Width) + std::min(R, Width),
                          kFrameLine);
        };
        if (&Part == &m_parts[kTop])
            Fill(E - Line, Height - Line, Width - E + Line, Height);
        else if (&Part == &m_parts[kBottom])
            Fill(E - Line, 0, Width - E + Line, Line);
        else if (&Part == &m_parts[kLeft])
            Fill(Width - Line, 0, Width, Height);
        else
            Fill(0, 0, Line, Height);
    }
    wl_surface_attach(Part.Surface, Buffer->Handle, 0, 0);
    if (Viewed) {
        wl_surface_set_buffer_scale(Part.Surface, 1);
        wp_viewport_set_destination(Part.Viewport, Part.Width, Part.Height);
    } else {
        // A viewport destination left from a fractional scale would still stretch the buffer, so
        // -1, -1 unsets it.
        wl_surface_set_buffer_scale(Part.Surface, std::max(m_bufferScale, 1));
        if (Part.Viewport)
            wp_viewport_set_destination(Part.Viewport, -1, -1);
    }
    wl_surface_damage_buffer(Part.Surface, 0, 0, Width, Height);
    wl_surface_commit(Part.Surface);
    Buffer->Busy = true;
    // Only after the commit, as until then the old buffer is the one the surface shows.
    Retire(std::exchange(Part.Shown, Buffer));
}

} // namespace platform
