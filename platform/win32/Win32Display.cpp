// The Win32 edge: the program's window on a Windows desktop, made, driven and presented with
// Win32 itself (GDI's StretchDIBits), and its message box. With the rest of platform/win32,
// the only code that includes <windows.h>.

#include "platform/window/Display.h"

#include "Text.h"
#include "platform/draw/Image.h"
#include "platform/draw/Surface.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/os/StopSignals.h"
#include "platform/window/Frames.h"
#include "platform/window/Visual.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The frame rate the loop presents at: a refresh of the usual 60 Hz.
constexpr std::chrono::milliseconds kFramePeriod(16);
constexpr wchar_t kClassName[] = L"pelotas";
// A caption, a frame to resize by, the buttons to minimise, maximise and close.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// While the user moves or resizes the window, Windows runs a loop of its own: this timer's
// ticks present meanwhile.
constexpr UINT_PTR kMovingTimer = 1;

// Screen pixels a side to each of a form's pixels, on a monitor of Dpi dots per inch: whole
// numbers, as on X11, 2 from 192 dpi up.
int ScaleFor(UINT Dpi) {
    return ChooseScale(nullptr, std::to_string(Dpi).c_str());
}

class TWindow {
public:
    TWindow(TForm& Form);
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    ~TWindow();

    void Show();
    bool Closed() const { return m_closed; }
    // A failure in the window procedure, which must not unwind through Win32's own frames,
    // goes on from the message loop.
    void Rethrow() {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
    // After the messages that have come: the window's last size taken, and all of it shown
    // where something asked for that. A burst of resizes is one.
    void Settle();
    void PresentIfDue(TFrames::TClock::time_point Now) {
        if (m_visible && m_frames.Due(Now))
            Present(false);
    }
    int MillisecondsToFrame(TFrames::TClock::time_point Now) const {
        return m_frames.MillisecondsToFrame(Now);
    }
    HANDLE WakeHandle() const { return m_frames.WakeDescriptor(); }
    void OnWake() { m_frames.OnWake(); }

    // The window class's procedure.
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L);

private:
    LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
    // The window's outer rectangle for a client area of the paint box's size at the scale, at
    // Dpi, its top left at Left, Top.
    RECT Outer(int Left, int Top, UINT Dpi) const;
    void Present(bool Whole);
    void Visible(bool Now);

    TForm& m_form;
    TPaintBox& m_paintBox;
    HWND m_window = nullptr;
    HBRUSH m_background = nullptr;
    int m_scale = 1;
    int m_width = 0, m_height = 0; // the client area's, in screen pixels
    std::pair<int, int> m_size;    // as Windows last said
    bool m_whole = false;          // all of it is to be shown
    bool m_visible = false, m_closed = false;
    std::exception_ptr m_failure;
    // A copy of what changed, taken under the drawing lock, to be handed to GDI without it.
    std::vector<std::uint32_t> m_stage;
    TFrames m_frames;
};

TWindow::TWindow(TForm& Form)
    : m_form(Form), m_paintBox(Form.ClientPaintBox()), m_frames(m_paintBox, kFramePeriod) {
    const TColor White = m_paintBox.Color();
    // The paint box's colour, between the window's showing or uncovering and the present that
    // follows: what lay beneath never shows.
    m_background = CreateSolidBrush(RGB(White & 0xFF, (White >> 8) & 0xFF, (White >> 16) & 0xFF));
    // Made at the layout's place first, then sized for its monitor's scale before it is shown.
    m_window = CreateWindowExW(0, kClassName, Wide(Form.Caption()).c_str(), kStyle, Form.Left(),
                               Form.Top(), CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (!m_window) {
        const DWORD Error = GetLastError();
        DeleteObject(m_background);
        throw Exception("cannot create the window: " + SystemMessage(Error));
    }
    const UINT Dpi = GetDpiForWindow(m_window);
    const POINT Corner = {Form.Left(), Form.Top()};
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    GetMonitorInfoW(MonitorFromPoint(Corner, MONITOR_DEFAULTTOPRIMARY), &Monitor);
    const RECT& Work = Monitor.rcWork;
    // The frame's share of the outer size, so that the whole window fits the monitor.
    m_scale = 1;
    const RECT Framed = Outer(0, 0, Dpi);
    const int FrameWidth = Framed.right - Framed.left - Form.ClientWidth();
    const int FrameHeight = Framed.bottom - Framed.top - Form.ClientHeight();
    const TPlacement Place =
        PlaceWindow(ScaleFor(Dpi), Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
                    Work.right - Work.left - FrameWidth, Work.bottom - Work.top - FrameHeight);
    m_scale = Place.Scale;
    m_width = m_scale * Form.ClientWidth();
    m_height = m_scale * Form.ClientHeight();
    m_size = {m_width, m_height};
    const RECT Rect = Outer(Work.left + Place.X, Work.top + Place.Y, Dpi);
    SetWindowPos(m_window, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                 Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

TWindow::~TWindow() {
    if (m_window)
        DestroyWindow(m_window);
    DeleteObject(m_background);
}

RECT TWindow::Outer(int Left, int Top, UINT Dpi) const {
    RECT Rect = {Left, Top, Left + m_scale * m_paintBox.Width(),
                 Top + m_scale * m_paintBox.Height()};
    AdjustWindowRectExForDpi(&Rect, kStyle, FALSE, 0, Dpi);
    return {Left, Top, Left + (Rect.right - Rect.left), Top + (Rect.bottom - Rect.top)};
}

void TWindow::Show() {
    ShowWindow(m_window, SW_SHOWNORMAL);
}

LRESULT CALLBACK TWindow::Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE) {
        auto* Self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
        Self->m_window = Window;
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
    }
    auto* Self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!Self)
        return DefWindowProcW(Window, Message, W, L);
    try {
        return Self->Handle(Message, W, L);
    } catch (...) {
        Self->m_failure = std::current_exception();
        Self->m_closed = true;
        return 0;
    }
}

LRESULT TWindow::Handle(UINT Message, WPARAM W, LPARAM L) {
    switch (Message) {
    case WM_CLOSE:
        // The loop ends, and the window goes with the display, after the form's destroy event.
        m_closed = true;
        return 0;
    case WM_DESTROY:
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        m_window = nullptr;
        return 0;
    case WM_SIZE:
        if (W != SIZE_MINIMIZED)
            m_size = {LOWORD(L), HIWORD(L)};
        Visible(W != SIZE_MINIMIZED && IsWindowVisible(m_window));
        return 0;
    case WM_SHOWWINDOW:
        Visible(W && !IsIconic(m_window));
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
        m_whole = true;
        return 0;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another density: the scale for it, the client area that
        // many times the paint box's, where Windows suggests.
        m_scale = PlaceWindow(ScaleFor(HIWORD(W)), 0, 0, m_paintBox.Width(), m_paintBox.Height(),
                              GetSystemMetricsForDpi(SM_CXVIRTUALSCREEN, HIWORD(W)),
                              GetSystemMetricsForDpi(SM_CYVIRTUALSCREEN, HIWORD(W)))
                      .Scale;
        const auto* Suggested = reinterpret_cast<const RECT*>(L);
        const RECT Rect = Outer(Suggested->left, Suggested->top, HIWORD(W));
        SetWindowPos(m_window, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                     Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        m_width = m_height = -1; // the paint box's size at the new scale, whatever it is
        return 0;
    }
    case WM_ENTERSIZEMOVE:
        SetTimer(m_window, kMovingTimer, UINT(kFramePeriod.count()), nullptr);
        return 0;
    case WM_EXITSIZEMOVE:
        KillTimer(m_window, kMovingTimer);
        return 0;
    case WM_TIMER:
        if (W == kMovingTimer) {
            Settle();
            PresentIfDue(TFrames::TClock::now());
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(m_window, Message, W, L);
}

void TWindow::Visible(bool Now) {
    if (Now == m_visible)
        return;
    m_visible = Now;
    if (Now) {
        m_frames.OnShow();
        m_whole = true;
    } else {
        m_frames.OnHide();
    }
}

void TWindow::Settle() {
    if (const auto [Width, Height] = m_size; Width != m_width || Height != m_height) {
        m_width = Width;
        m_height = Height;
        m_form.FollowWindow(Width, Height, m_scale);
        m_whole = true;
    }
    if (m_whole && m_visible) {
        m_whole = false;
        Present(true);
    }
}

void TWindow::Present(bool Whole) {
    const int K = m_scale;
    // Made before the lock is taken: only this thread changes the paint box's size.
    const std::size_t Pitch = m_paintBox.Surface().Pitch();
    const std::size_t Size = Pitch * std::size_t(m_paintBox.Height());
    if (m_stage.size() != Size) {
        m_stage = std::vector<std::uint32_t>(); // a smaller one gives the memory back
        m_stage.resize(Size);
    }
    TDamage Changed;
    int Width = 0, Height = 0;
    {
        std::scoped_lock Lock(m_paintBox.Canvas);
        TSurface& Surface = m_paintBox.Surface();
        Width = std::min(Surface.Width(), m_width / K);
        Height = std::min(Surface.Height(), m_height / K);
        Changed = Surface.TakeDamage({0, 0, Width, Height}, Whole);
        if (!Whole)
            m_frames.Took(!Changed.Empty());
        // Copied out, and that is all that happens under the lock.
        for (const TRect& Rect : Changed.Rects())
            Surface.CopyOut(Rect, m_stage.data());
    }
    HDC Dc = GetDC(m_window);
    if (!Dc)
        return;
    // Each rectangle as a picture of its own rows, top row first: the copy's pixels are GDI's
    // 32-bit BGR, 0x00RRGGBB. Each of the paint box's pixels a block of the scale.
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = LONG(Pitch);
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    for (const TRect& R : Changed.Rects()) {
        const int W = R.Right - R.Left, H = R.Bottom - R.Top;
        Info.bmiHeader.biHeight = -H;
        StretchDIBits(Dc, K * R.Left, K * R.Top, K * W, K * H, R.Left, 0, W, H,
                      m_stage.data() + std::size_t(R.Top) * Pitch, &Info, DIB_RGB_COLORS, SRCCOPY);
    }
    if (Whole) {
        // What lies past the last whole block, or past the paint box, in the paint box's
        // colour.
        const RECT Strips[2] = {{K * Width, 0, m_width, m_height},
                                {0, K * Height, K * Width, m_height}};
        for (const RECT& Strip : Strips)
            if (Strip.left < Strip.right && Strip.top < Strip.bottom)
                FillRect(Dc, &Strip, m_background);
    }
    ReleaseDC(m_window, Dc);
}

class TWin32Display : public TDisplay {
public:
    TWin32Display() {
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = TWindow::Procedure;
        Class.hInstance = GetModuleHandleW(nullptr);
        Class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // The program's icon, MAINICON, at the sizes Windows shows it: 32 and 16 pixels where
        // the screen is not scaled, 48 (or more, scaled down) where it is.
        Class.hIcon = static_cast<HICON>(
            LoadImageW(Class.hInstance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        Class.hIconSm = static_cast<HICON>(LoadImageW(Class.hInstance, L"MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        Class.lpszClassName = kClassName;
        if (!RegisterClassExW(&Class))
            throw Exception("cannot open display: " + SystemMessage(GetLastError()));
    }
    ~TWin32Display() override {
        m_window.reset();
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }

    void AddWindow(TForm& Form, const std::vector<TImage>&) override {
        // The icon is the program's resource, which the window's class carries.
        if (m_window)
            throw Exception("a program has one window");
        m_window = std::make_unique<TWindow>(Form);
    }

    void Run(TStopSignals& Signals) override;

private:
    std::unique_ptr<TWindow> m_window;
};

void TWin32Display::Run(TStopSignals& Signals) {
    if (!m_window)
        return;
    m_window->Show();
    // The loop sleeps in one wait: on the window's messages, the stop signals' wake-up and the
    // balls', until the next frame is due at the latest.
    const HANDLE Waits[] = {Signals.Descriptor(), m_window->WakeHandle()};
    while (true) {
        // What has come, all of it, before anything is shown: a burst of resizes is one.
        MSG Message;
        while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&Message);
            DispatchMessageW(&Message);
        }
        m_window->Rethrow();
        if (m_window->Closed())
            return;
        m_window->Settle();
        const auto Now = TFrames::TClock::now();
        m_window->PresentIfDue(Now);
        const int Timeout = m_window->MillisecondsToFrame(Now);
        const DWORD Woke = MsgWaitForMultipleObjectsEx(DWORD(std::size(Waits)), Waits,
                                                       Timeout < 0 ? INFINITE : DWORD(Timeout),
                                                       QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (Woke == WAIT_FAILED)
            throw Exception("the message loop failed: " + SystemMessage(GetLastError()));
        // A stop signal ends the loop as the close button does.
        if (Woke == WAIT_OBJECT_0 && Signals.Take())
            return;
        if (Woke == WAIT_OBJECT_0 + 1)
            m_window->OnWake();
    }
}

} // namespace

std::unique_ptr<TDisplay> OpenDisplay() {
    return std::make_unique<TWin32Display>();
}

void ShowMessageBox(const std::string& Title, const std::string& Message) {
    MessageBoxW(nullptr, Wide(Message).c_str(), Wide(Title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

} // namespace platform
