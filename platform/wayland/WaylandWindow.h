#pragma once

// The Wayland surface that shows the main form, as an xdg-shell toplevel in the compositor's
// frame where it offers one and in the program's own elsewhere, and the wl_shm buffers it is
// presented through. Used by the Wayland connection only.

#include "SharedBuffer.h"
#include "WaylandFrame.h"
#include "platform/window/Edge.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct wl_array;
struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform {

// What the connection has found on the compositor, for the window to be made with.
class TWaylandWindow;

struct TWaylandGlobals {
    wl_display* Connection = nullptr;
    wl_compositor* Compositor = nullptr;
    wl_shm* Shm = nullptr;
    wl_subcompositor* Subcompositor = nullptr;
    xdg_wm_base* Shell = nullptr;
    // Where offered: the compositor's own frame round the window, and the pointer.
    zxdg_decoration_manager_v1* Decorations = nullptr;
    wl_seat* Seat = nullptr;
    wl_pointer* Pointer = nullptr;
    // Where offered: a buffer shown at a size of its own, outputs' logical sizes, and the
    // fractional scale the compositor would have a surface drawn at.
    wp_viewporter* Viewporter = nullptr;
    zxdg_output_manager_v1* OutputManager = nullptr;
    wp_fractional_scale_manager_v1* Fractional = nullptr;
    struct TOutput {
        int Scale = 1;
        int Refresh = 0;                         // mHz, 0 where unknown
        int Width = 0, Height = 0;               // its mode, in its pixels
        int LogicalWidth = 0, LogicalHeight = 0; // the surfaces' coordinates it shows
        zxdg_output_v1* Logical = nullptr;
    };
    std::map<wl_output*, TOutput> Outputs;
    TWaylandWindow* Window = nullptr; // the one window, while it is there
};

class TWaylandWindow : public TEdgeWindow {
public:
    // Makes the surface and its frame at the form's client size, not yet mapped; throws
    // Exception.
    TWaylandWindow(TWaylandGlobals& Globals, TForm& Form, const std::vector<TImage>& Icons);
    ~TWaylandWindow() override;

    TWindowSize Size() const override { return m_made; }
    std::chrono::milliseconds FramePeriod() const override;
    void Show() override;
    void Dispatch(const TSink& Sink) override;
    TFrameBuffer* Buffer(int Width, int Height) override;
    void Put(std::span<const TRect> Rects) override;
    bool Flush() override;

    // An output's scale has changed.
    void OutputChanged();

    // The pointer, as the seat says of it: over one of the window's surfaces, or off them.
    void PointerEnter(std::uint32_t Serial, wl_surface* Surface, double X, double Y);
    void PointerMotion(double X, double Y);
    void PointerLeave();
    void PointerButton(std::uint32_t Serial, std::uint32_t Time, std::uint32_t Button,
                       bool Pressed);

    // What the compositor says of the window, with the window as its data.
    static void OnToplevelConfigure(void* Self, xdg_toplevel* Toplevel, std::int32_t Width,
                                    std::int32_t Height, wl_array* States);
    static void OnClose(void* Self, xdg_toplevel* Toplevel);
    static void OnSurfaceConfigure(void* Self, xdg_surface* Surface, std::uint32_t Serial);
    static void OnDecorationMode(void* Self, zxdg_toplevel_decoration_v1* Decoration,
                                 std::uint32_t Mode);
    static void OnFrameDone(void* Self, wl_callback* Callback, std::uint32_t Time);
    static void OnRelease(void* Self, wl_buffer* Buffer);
    static void OnEnter(void* Self, wl_surface* Surface, wl_output* Output);
    static void OnLeave(void* Self, wl_surface* Surface, wl_output* Output);
    static void OnPreferredScale(void* Self, wp_fractional_scale_v1* Scale, std::uint32_t Scale120);

private:
    // A buffer the paint box is presented through.
    struct TShmBuffer : TSharedBuffer {
        // Throws std::bad_alloc when the memory is not there.
        TShmBuffer(wl_shm* Shm, int Columns, int Rows, TWaylandWindow* Window);
        // What the compositor is told of it: its scale, or (0) that it is shown at the
        // logical size Shown, pixel for pixel on a fractionally scaled output.
        int Scale = 1;
        int ShownWidth = 0, ShownHeight = 0;
        // What changed on the surface since this buffer was last shown, to be brought over from
        // the buffer shown last before it is drawn into.
        std::vector<TRect> Stale;
        bool WhollyStale = true;
    };
    static constexpr std::size_t kBuffers = 3;
    static constexpr std::size_t kRects = 16; // beyond this, the whole buffer

    // Reads what the compositor has sent, and dispatches it; throws Exception when it failed.
    void Read();
    void Check();
    // The scale of the outputs the surface is on (of all of them before it is on any).
    int ChooseScale() const;
    // The fractional scale the surface is shown at, in 120ths: the compositor's word for it,
    // else what the outputs' modes and logical sizes say; 0 where neither says.
    int Fraction() const;
    // The surfaces and roles, at the layout's size; Release lets go of whatever is made.
    void Make();
    void Release();
    // Says the window's size anew where its scale or its logical size has changed, and lays the
    // frame round it.
    void Resized();
    // The frame of the program's own, made or let go as the compositor's decorations say.
    void Frame();
    // Runs Do on the frame (Always: whether or not there is one), from within an event's
    // dispatch: what it throws is kept, and thrown once the dispatch has returned.
    template <typename TDo> void Framed(TDo Do, bool Always = false);
    // The pointer in Shape over the window, made for the window's scale where it has not been.
    void ShowCursor(TCursorShape Shape);
    // A buffer of Width x Height, made anew where there is room; nullptr where the compositor
    // holds every one. Throws std::bad_alloc when the memory is not there.
    TShmBuffer* Take(int Width, int Height);
    // Brings Buffer up to date with the one shown last.
    void Refresh(TShmBuffer& Buffer);
    bool Damaged() const { return m_wholeDamage || !m_damage.empty(); }
    // Attaches what was drawn, damaged, asks for the next frame callback, and commits.
    void Commit();

    TWaylandGlobals& m_globals;
    wl_surface* m_surface = nullptr;
    xdg_surface* m_xdgSurface = nullptr;
    xdg_toplevel* m_toplevel = nullptr;
    zxdg_toplevel_decoration_v1* m_decoration = nullptr;
    bool m_serverSide = false; // the compositor frames it
    std::unique_ptr<TWaylandFrame> m_frame;
    // What the last configure said, applied at the xdg_surface's configure that ends it.
    int m_pendingWidth = 0, m_pendingHeight = 0;
    bool m_maximized = false, m_fullscreen = false, m_tiled = false, m_active = false;
    wl_surface* m_cursor = nullptr; // the pointer's image over the window
    struct TCursor {
        std::unique_ptr<TSharedBuffer> Buffer;
        int HotX = 0, HotY = 0; // in logical pixels
    };
    std::array<TCursor, kCursorShapes> m_cursors; // each shape, as it is first shown
    int m_cursorScale = 0;
    std::optional<TCursorShape> m_cursorShown; // since the pointer last came in
    std::uint32_t m_entered = 0;               // the serial of its coming in
    wl_surface* m_pointerOn = nullptr;
    TWindowSize m_made;
    int m_logicalWidth = 0, m_logicalHeight = 0;
    int m_floatingWidth = 0, m_floatingHeight = 0; // when last neither maximised nor tiled
    const std::string m_caption;
    const std::vector<TImage> m_icons;
    int m_scale = 1; // the buffer's scale; 0: shown through the viewport
    wp_viewport* m_viewport = nullptr;
    wp_fractional_scale_v1* m_fraction = nullptr;
    int m_preferred = 0;       // 120ths, as the compositor prefers; 0 where it has not said
    std::set<wl_output*> m_on; // the outputs the surface is on
    bool m_configured = false;
    std::vector<TWindowEvent> m_events; // said by the compositor, for the next Dispatch's sink
    std::exception_ptr m_failure;       // thrown while an event was dispatched

    std::array<std::unique_ptr<TShmBuffer>, kBuffers> m_buffers;
    TShmBuffer* m_shown = nullptr; // committed last
    TShmBuffer* m_drawn = nullptr; // drawn into, and not yet committed
    std::vector<TRect> m_damage;   // of m_drawn since it was last committed
    bool m_wholeDamage = false;
    bool m_refused = false;            // a frame found every buffer held
    wl_callback* m_callback = nullptr; // the frame callback asked for with the last commit
    std::chrono::steady_clock::time_point m_asked; // when it was asked for
    bool m_hidden = false;                         // said hidden: no frame callback comes
    TFrameBuffer m_buffer;
};

} // namespace platform
