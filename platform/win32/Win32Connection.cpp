#include "Win32.h"

#include "Text.h"
#include "Win32Window.h"
#include "platform/framework/Exception.h"
#include "platform/window/Words.h"

namespace platform {

namespace {

// The window's class, registered for as long as the program shows its window.
class TWin32Connection : public TEdge {
public:
    TWin32Connection() {
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = TWin32Window::Procedure;
        Class.hInstance = GetModuleHandleW(nullptr);
        Class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // The program's icon, MAINICON, at the sizes Windows shows it: 32 and 16 pixels where
        // the screen is not scaled, 48 (or more, scaled down) where it is.
        Class.hIcon = static_cast<HICON>(
            LoadImageW(Class.hInstance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        Class.hIconSm = static_cast<HICON>(LoadImageW(Class.hInstance, L"MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        Class.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&Class))
            throw Exception(CannotOpen({}, SystemMessage(GetLastError())));
    }
    ~TWin32Connection() override { UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr)); }

    // The icon is the program's resource, which the window's class carries.
    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form, const std::vector<TImage>&) override {
        return std::make_unique<TWin32Window>(Form);
    }
    // The display is the thread's message queue, which the wait watches by itself.
    TWaitHandle Handle() const override { return nullptr; }
};

} // namespace

std::unique_ptr<TEdge> OpenWin32() {
    return std::make_unique<TWin32Connection>();
}

void ShowWin32MessageBox(const std::string& Title, const std::string& Message) {
    MessageBoxW(nullptr, Wide(Message).c_str(), Wide(Title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

} // namespace platform
