#pragma once

// The frame the program draws round its window where the compositor draws none: a title bar
// above the paint box, with the icon, the caption and a close button, and thin edges round it
// all, transparent but for a line at the window's side, to resize it by. Each is a subsurface
// of the window's surface with a small buffer of its own, drawn again only when what it shows
// changes. Used by the Wayland window only.

#include "SharedBuffer.h"
#include "platform/draw/Image.h"
#include "platform/window/TitleBar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_buffer;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wl_compositor;
struct wp_viewport;
struct wp_viewporter;

namespace platform {

// How wide the edges are, outside the window, in logical pixels.
inline constexpr int kFrameEdge = 6;

class TWaylandFrame {
public:
    struct TServices {
        wl_compositor* Compositor;
        wl_subcompositor* Subcompositor;
        wl_shm* Shm;
        wp_viewporter* Viewporter; // may be null
    };
    // What a press of the pointer's first button asks of the window.
    struct TPress {
        enum class TKind { kNone, kMove, kResize, kMaximize, kMenu } Kind = TKind::kNone;
        std::uint32_t Edges = 0; // for kResize, as xdg_toplevel's resize_edge
    };

    // Throws Exception when a subsurface cannot be made.
    TWaylandFrame(const TServices& Services, wl_surface* Parent, std::string Caption,
                  std::vector<TImage> Icons);
    TWaylandFrame(const TWaylandFrame&) = delete;
    TWaylandFrame& operator=(const TWaylandFrame&) = delete;
    ~TWaylandFrame();

    // Lays it round a paint box of Width x Height logical pixels, its buffers BufferScale times
    // that, or (BufferScale 0) Fraction times it shown through viewports. Edges: whether the
    // window can be resized by them (not while maximised or tiled); Shown: whether there is a
    // frame at all (not while fullscreen).
    void Layout(int Width, int Height, int BufferScale, double Fraction, bool Edges, bool Shown);
    void SetActive(bool Active);

    // Whether Surface is one of its parts.
    bool Owns(const wl_surface* Surface) const;
    // The pointer, at X, Y of Surface (one of its parts, or another: off the frame).
    void PointerAt(const wl_surface* Surface, double X, double Y);
    // The first button pressed, or let go: what the window is to do, and (on letting go)
    // whether the close button was clicked.
    TPress Press(std::uint32_t Time);
    bool Release();
    // The pointer's shape where it is: a double arrow over an edge, the arrow elsewhere.
    TCursorShape Shape() const;
    // A press of the second button on the title bar: the compositor's menu for the window.
    bool OnTitle() const { return m_on == &m_parts[kTitle]; }
    // Where the pointer is, in the window's surface's coordinates.
    void PointerInWindow(double& X, double& Y) const {
        X = m_x + (m_on ? m_on->X : 0);
        Y = m_y + (m_on ? m_on->Y : 0);
    }

    static void OnRelease(void* Data, wl_buffer* Buffer);

private:
    struct TBuffer;
    struct TPart {
        wl_surface* Surface = nullptr;
        wl_subsurface* Sub = nullptr;
        wp_viewport* Viewport = nullptr;
        int X = 0, Y = 0, Width = 0, Height = 0; // logical, from the paint box's top left
        TBuffer* Shown = nullptr;                // attached last
        bool Visible = false;
    };
    enum { kTitle, kTop, kBottom, kLeft, kRight, kParts };

    // A buffer of Width x Height pixels; throws std::bad_alloc when the memory is not there.
    TBuffer* Make(int Width, int Height);
    // Draws Part anew and shows it, or hides it.
    void Draw(TPart& Part);
    void Retire(TBuffer* Buffer);
    void DestroyParts();
    // The sides the window is resized by from where the pointer is, as xdg_toplevel's
    // resize_edge: none off the edges.
    std::uint32_t Edges() const;

    TServices m_services;
    wl_surface* m_parent;
    std::string m_caption;
    std::vector<TImage> m_icons;
    TPart m_parts[kParts];
    int m_bufferScale = 1;
    double m_fraction = 1;
    bool m_active = true;
    bool m_edges = true, m_shown = true;
    const TPart* m_on = nullptr; // the part the pointer is on
    double m_x = 0, m_y = 0;     // where on it
    bool m_closeHovered = false, m_closePressed = false;
    std::uint32_t m_lastPress = 0; // the time of the last press on the title bar
    std::vector<std::unique_ptr<TBuffer>> m_buffers;
};

} // namespace platform
