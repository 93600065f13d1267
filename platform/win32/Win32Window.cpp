#include "Win32Window.h"

#include "Text.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/window/Placement.h"
#include "platform/window/Words.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// A caption, a frame to resize by, the buttons to minimise, maximise and close.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// While the user moves or resizes the window, Windows runs a loop of its own: this timer's
// ticks present meanwhile.
constexpr UINT_PTR kMovingTimer = 1;

} // namespace

TWin32Window::TWin32Window(TForm& Form) {
    const TColor White = Form.ClientPaintBox().Color();
    // The paint box's colour, between the window's showing or uncovering and the present that
    // follows: what lay beneath never shows.
    m_background = CreateSolidBrush(RGB(White & 0xFF, (White >> 8) & 0xFF, (White >> 16) & 0xFF));
    // Made at the layout's place first, then sized for its monitor's scale before it is shown.
    m_window = CreateWindowExW(0, kWindowClass, Wide(Form.Caption()).c_str(), kStyle, Form.Left(),
                               Form.Top(), CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (!m_window) {
        const DWORD Error = GetLastError();
        DeleteObject(m_background);
        throw Exception(CannotCreate(SystemMessage(Error)));
    }
    const UINT Dpi = GetDpiForWindow(m_window);
    const POINT Corner = {Form.Left(), Form.Top()};
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    GetMonitorInfoW(MonitorFromPoint(Corner, MONITOR_DEFAULTTOPRIMARY), &Monitor);
    const RECT& Work = Monitor.rcWork;
    // The frame's share of the outer size, so that the whole window fits the monitor.
    const RECT Framed = Outer(0, 0, Form.ClientWidth(), Form.ClientHeight(), Dpi);
    const int FrameWidth = Framed.right - Framed.left - Form.ClientWidth();
    const int FrameHeight = Framed.bottom - Framed.top - Form.ClientHeight();
    const TPlacement Place = PlaceWindow(
        ScaleForDpi(Dpi), Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
        Work.right - Work.left - FrameWidth, Work.bottom - Work.top - FrameHeight);
    m_scale = Place.Scale;
    m_made = {m_scale * Form.ClientWidth(), m_scale * Form.ClientHeight(), m_scale};
    m_width = m_made.Width;
    m_height = m_made.Height;
    const RECT Rect = Outer(Work.left + Place.X, Work.top + Place.Y, m_width, m_height, Dpi);
    SetWindowPos(m_window, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                 Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

TWin32Window::~TWin32Window() {
    if (m_window)
        DestroyWindow(m_window);
    DeleteObject(m_background);
}

RECT TWin32Window::Outer(int Left, int Top, int Width, int Height, UINT Dpi) const {
    RECT Rect = {Left, Top, Left + Width, Top + Height};
    AdjustWindowRectExForDpi(&Rect, kStyle, FALSE, 0, Dpi);
    return {Left, Top, Left + (Rect.right - Rect.left), Top + (Rect.bottom - Rect.top)};
}

void TWin32Window::Show() {
    ShowWindow(m_window, SW_SHOWNORMAL);
}

void TWin32Window::Dispatch(const TSink& Sink) {
    for (const TWindowEvent& Event : std::exchange(m_kept, {}))
        Sink(Event);
    m_sink = &Sink;
    MSG Message;
    while (!m_failure && PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
    m_sink = nullptr;
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void TWin32Window::Tell(const TWindowEvent& Event) {
    if (m_sink)
        (*m_sink)(Event);
    else
        m_kept.push_back(Event);
}

LRESULT CALLBACK TWin32Window::Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE) {
        auto* Self =
            static_cast<TWin32Window*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
        Self->m_window = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
    }
    auto* Self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!Self || Self->m_failure)
        return DefWindowProcW(Window, Message, W, L);
    try {
        return Self->Handle(Message, W, L);
    } catch (...) {
        Self->m_failure = std::current_exception();
        return 0;
    }
}

LRESULT TWin32Window::Handle(UINT Message, WPARAM W, LPARAM L) {
    using K = TWindowEvent::TKind;
    switch (Message) {
    case WM_CLOSE:
        // The loop ends, and the window goes with the display, after the form's destroy event.
        Tell({K::kClosed});
        return 0;
    case WM_DESTROY:
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        m_window = nullptr;
        return 0;
    case WM_SIZE:
        if (W != SIZE_MINIMIZED) {
            m_width = LOWORD(L);
            m_height = HIWORD(L);
            Tell({K::kResized, m_width, m_height, m_scale});
        }
        Tell({W != SIZE_MINIMIZED && IsWindowVisible(m_window) ? K::kShown : K::kHidden});
        return 0;
    case WM_SHOWWINDOW:
        Tell({W && !IsIconic(m_window) ? K::kShown : K::kHidden});
        break;
    case WM_ERASEBKGND: {
        RECT Client;
        GetClientRect(m_window, &Client);
        FillRect(reinterpret_cast<HDC>(W), &Client, m_background);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT Paint;
        BeginPaint(m_window, &Paint);
        EndPaint(m_window, &Paint);
        Tell({K::kExposed});
        return 0;
    }
    case WM_DPICHANGED:
        Rescale(HIWORD(W), *reinterpret_cast<const RECT*>(L));
        return 0;
    case WM_ENTERSIZEMOVE:
        SetTimer(m_window, kMovingTimer, UINT(kRefreshPeriod.count()), nullptr);
        return 0;
    case WM_EXITSIZEMOVE:
        KillTimer(m_window, kMovingTimer);
        return 0;
    case WM_TIMER:
        if (W == kMovingTimer) {
            Tell({K::kTick});
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(m_window, Message, W, L);
}

void TWin32Window::Rescale(UINT Dpi, const RECT& Suggested) {
    // Moved to a monitor of another density: the scale for it, the client area that many times
    // the paint box's, where Windows suggests. Its WM_SIZE tells the core.
    const int Width = m_width / m_scale, Height = m_height / m_scale;
    m_scale = PlaceWindow(ScaleForDpi(Dpi), 0, 0, Width, Height,
                          GetSystemMetricsForDpi(SM_CXVIRTUALSCREEN, Dpi),
                          GetSystemMetricsForDpi(SM_CYVIRTUALSCREEN, Dpi))
                  .Scale;
    const RECT Rect = Outer(Suggested.left, Suggested.top, m_scale * Width, m_scale * Height, Dpi);
    SetWindowPos(m_window, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                 Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

TFrameBuffer* TWin32Window::Buffer(int Width, int Height) {
    if (!m_window || Width <= 0 || Height <= 0)
        return nullptr;
    // GDI's 32-bit BGR is the paint box's own 0x00RRGGBB: the default layout.
    const std::size_t Pitch = std::size_t(Width) * 4;
    m_buffer = {m_memory.Reserve(Pitch * std::size_t(Height)), Pitch, Width, Height, {}};
    return &m_buffer;
}

void TWin32Window::Put(std::span<const TRect> Rects) {
    HDC Dc = GetDC(m_window);
    if (!Dc)
        return;
    // Each rectangle as a picture of its own rows, top row first, put one to one.
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = LONG(m_buffer.Width);
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    for (const TRect& R : Rects) {
        const int W = R.Right - R.Left, H = R.Bottom - R.Top;
        Info.bmiHeader.biHeight = -H;
        StretchDIBits(Dc, R.Left, R.Top, W, H, R.Left, 0, W, H,
                      m_buffer.Pixels + std::size_t(R.Top) * m_buffer.Pitch, &Info, DIB_RGB_COLORS,
                      SRCCOPY);
    }
    ReleaseDC(m_window, Dc);
}

} // namespace platform
