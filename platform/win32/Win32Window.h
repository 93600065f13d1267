#pragma once

// The window that shows the main form on a Windows desktop, presented with GDI. Used by the
// Win32 connection only.

#include "platform/window/Edge.h"
#include "platform/window/FrameMemory.h"

#include <windows.h>

#include <exception>
#include <vector>

namespace platform {

// The name of the window's class, which the connection registers.
inline constexpr wchar_t kWindowClass[] = L"pelotas";

class TWin32Window : public TEdgeWindow {
public:
    // Makes the window at the form's place, sized for its monitor's scale, not yet shown;
    // throws Exception.
    explicit TWin32Window(TForm& Form);
    ~TWin32Window() override;

    TWindowSize Size() const override { return m_made; }
    void Show() override;
    void Dispatch(const TSink& Sink) override;
    TFrameBuffer* Buffer(int Width, int Height) override;
    void Put(std::span<const TRect> Rects) override;
    bool Flush() override { return false; } // GDI draws as it is called

    // The window class's procedure.
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L);

private:
    LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
    // To the core at once while messages are dispatched, else kept for the next Dispatch:
    // Win32 also sends messages from inside the calls that make and place the window.
    void Tell(const TWindowEvent& Event);
    // WM_DPICHANGED: Dpi is the new monitor's, Suggested where Windows would put the window.
    void Rescale(UINT Dpi, const RECT& Suggested);
    // The window's outer rectangle for a client area of Width x Height at Dpi, its top left at
    // Left, Top.
    RECT Outer(int Left, int Top, int Width, int Height, UINT Dpi) const;

    HWND m_window = nullptr;
    HBRUSH m_background = nullptr;
    TWindowSize m_made;
    int m_scale = 1;
    int m_width = 0, m_height = 0; // the client area's, as Windows last said
    const TSink* m_sink = nullptr;
    std::vector<TWindowEvent> m_kept;
    // A failure in the window procedure, which must not unwind through Win32's own frames,
    // goes on from Dispatch.
    std::exception_ptr m_failure;
    TFrameMemory m_memory;
    TFrameBuffer m_buffer;
};

} // namespace platform
