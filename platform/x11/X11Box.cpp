#include "X11.h"

#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The box's colours, as 0xRRGGBB: the message on the program's white, the button on a light
// band below it, framed in the colour that says it answers Return.
constexpr std::uint32_t kMessageBack = 0xFFFFFF;
constexpr std::uint32_t kBandBack = 0xF0F0F0;
constexpr std::uint32_t kText = 0x000000;
constexpr std::uint32_t kButtonFace = 0xE1E1E1;
constexpr std::uint32_t kButtonEdge = 0x0078D7;

constexpr int kMargin = 16;       // around the message, and between it and the band
constexpr int kColumns = 60;      // the message's lines are at most this many digits wide
constexpr int kButtonPadding = 8; // above and below the button in the band
constexpr int kMinButtonWidth = 75;
constexpr int kMinWidth = 240;

// How long the box waits for the server to let it in: one that does not answer shows no box,
// and the program goes on to end with the line it has said.
constexpr auto kOpening = std::chrono::seconds(5);

// The message's UTF-8 in the core font's encoding (ISO 8859-1, the first 256 code points of
// Unicode in a font that has more): a character beyond it shows as '?', a broken sequence as
// its bytes.
std::string Latin1(const std::string& Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        const int Length = Lead < 0x80         ? 1
                           : (Lead >> 5) == 6  ? 2
                           : (Lead >> 4) == 14 ? 3
                           : (Lead >> 3) == 30 ? 4
                                               : 0;
        bool Whole = Length > 0 && I + std::size_t(Length) <= Text.size();
        for (int K = 1; Whole && K < Length; ++K)
            Whole = (static_cast<unsigned char>(Text[I + std::size_t(K)]) & 0xC0) == 0x80;
        if (!Whole) {
            Out += static_cast<char>(Lead);
            ++I;
            continue;
        }
        std::uint32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
        for (int K = 1; K < Length; ++K)
            Code = (Code << 6) | (static_cast<unsigned char>(Text[I + std::size_t(K)]) & 0x3F);
        Out += Code < 0x100 ? static_cast<char>(Code) : '?';
        I += std::size_t(Length);
    }
    return Out;
}

int Width(XFontStruct* Font, const std::string& Text) {
    return XTextWidth(Font, Text.data(), int(Text.size()));
}

// Text in lines at most Limit pixels wide: its own line breaks kept, words moved to the next
// line where they do not fit, a word wider than a line cut where it reaches the edge. Every
// character is on a line.
std::vector<std::string> Wrap(XFontStruct* Font, const std::string& Text, int Limit) {
    std::vector<std::string> Lines;
    std::size_t From = 0;
    do {
        std::size_t To = Text.find('\n', From);
        if (To == std::string::npos)
            To = Text.size();
        const std::string Paragraph = Text.substr(From, To - From);
        std::string Line;
        std::size_t At = 0;
        while (At < Paragraph.size()) {
            const std::size_t End = std::min(Paragraph.find(' ', At), Paragraph.size());
            std::string Word = Paragraph.substr(At, End - At);
            const std::string Joined = Line.empty() ? Word : Line + ' ' + Word;
            if (Width(Font, Joined) <= Limit) {
                Line = Joined;
            } else {
                if (!Line.empty())
                    Lines.push_back(Line);
                while (Width(Font, Word) > Limit && Word.size() > 1) {
                    std::size_t Fits = 1;
                    while (Fits < Word.size() && Width(Font, Word.substr(0, Fits + 1)) <= Limit)
                        ++Fits;
                    Lines.push_back(Word.substr(0, Fits));
                    Word.erase(0, Fits);
                }
                Line = Word;
            }
            At = End + 1;
        }
        Lines.push_back(Line);
        From = To + 1;
    } while (From <= Text.size());
    return Lines;
}

struct TRectangle {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Holds(int PX, int PY) const {
        return PX >= X && PX < X + Width && PY >= Y && PY < Y + Height;
    }
};

// Where everything goes in a box of Width x Height.
struct TLayout {
    std::vector<std::string> Lines;
    int LineHeight = 0;
    int Width = 0, Height = 0;
    int Band = 0; // where the band with the button starts
    TRectangle Button;
};

TLayout Lay(XFontStruct* Font, const std::string& Message, int ScreenWidth) {
    TLayout Layout;
    const int Limit = std::max(std::min(kColumns * Width(Font, "0"), ScreenWidth - 4 * kMargin),
                               Width(Font, "0"));
    Layout.Lines = Wrap(Font, Message, Limit);
    Layout.LineHeight = Font->ascent + Font->descent;
    int Widest = 0;
    for (const std::string& Line : Layout.Lines)
        Widest = std::max(Widest, Width(Font, Line));
    Layout.Button.Width = std::max(kMinButtonWidth, Width(Font, "OK") + 4 * kButtonPadding);
    Layout.Button.Height = Layout.LineHeight + kButtonPadding;
    Layout.Width = std::max({kMinWidth, Widest + 2 * kMargin, Layout.Button.Width + 2 * kMargin});
    Layout.Band = kMargin + int(Layout.Lines.size()) * Layout.LineHeight + kMargin;
    Layout.Height = Layout.Band + kButtonPadding + Layout.Button.Height + kButtonPadding;
    Layout.Button.X = Layout.Width - kMargin - Layout.Button.Width;
    Layout.Button.Y = Layout.Band + kButtonPadding;
    return Layout;
}

// While the box is up, the server's errors concern the box alone (a focus asked for before the
// window manager has mapped it, a window destroyed by another client): none of them is worth
// more than the box. A server that goes away ends the program at once with the status it was
// about to end with: the reason has been said already, and nothing more can be shown.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}
int LostDuringBox(Display*) {
    std::_Exit(1);
}

class THandlers {
public:
    THandlers()
        : m_error(XSetErrorHandler(IgnoreError)), m_lost(XSetIOErrorHandler(LostDuringBox)) {}
    THandlers(const THandlers&) = delete;
    THandlers& operator=(const THandlers&) = delete;
    ~THandlers() {
        XSetErrorHandler(m_error);
        XSetIOErrorHandler(m_lost);
    }

private:
    XErrorHandler m_error;
    XIOErrorHandler m_lost;
};

// Opens the display DISPLAY names within kOpening; null where it does not answer in time or at
// all. A server that has stopped holds the open for ever: the thread that waits on it is left
// to end with the process.
Display* OpenInTime() {
    auto Opening = std::make_shared<std::promise<Display*>>();
    std::future<Display*> Opened = Opening->get_future();
    try {
        std::thread([Opening] { Opening->set_value(XOpenDisplay(nullptr)); }).detach();
    } catch (const std::system_error&) {
        // The failure the box tells of may be that no thread can be had (the user's limit of
        // processes): the open is then waited for here, as the window's was.
        return XOpenDisplay(nullptr);
    }
    if (Opened.wait_for(kOpening) != std::future_status::ready)
        return nullptr;
    return Opened.get();
}

class TBox {
public:
    TBox(Display* X, const std::string& Title, const std::string& Message,
         const std::vector<TImage>& Icons)
        : m_x(X) {
        if (!ChooseDrawable(X, m_screen))
            return;
        m_font = XLoadQueryFont(X, "fixed");
        if (!m_font)
            m_font = XLoadQueryFont(X, "-misc-fixed-*");
        if (!m_font)
            return;
        const int ScreenWidth = DisplayWidth(X, m_screen.Number);
        const int ScreenHeight = DisplayHeight(X, m_screen.Number);
        m_layout = Lay(m_font, Latin1(Message), ScreenWidth);
        const Window Root = RootWindow(X, m_screen.Number);
        m_colormap = XCreateColormap(X, Root, m_screen.X11Visual, AllocNone);
        XSetWindowAttributes Attributes{};
        Attributes.background_pixel = Pixel(kMessageBack);
        Attributes.border_pixel = 0;
        Attributes.colormap = m_colormap;
        Attributes.event_mask =
            StructureNotifyMask | ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
        const int Left = std::max(0, (ScreenWidth - m_layout.Width) / 2);
        const int Top = std::max(0, (ScreenHeight - m_layout.Height) / 2);
        m_window =
            XCreateWindow(X, Root, Left, Top, unsigned(m_layout.Width), unsigned(m_layout.Height),
                          0, m_screen.Depth, InputOutput, m_screen.X11Visual,
                          CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &Attributes);
        if (!m_window)
            return;
        XGCValues Values{};
        Values.font = m_font->fid;
        m_gc = XCreateGC(X, m_window, GCFont, &Values);
        Describe(Title, Left, Top);
        SetIcons(X, m_window, Icons);
        XMapRaised(X, m_window);
    }
    TBox(const TBox&) = delete;
    TBox& operator=(const TBox&) = delete;
    ~TBox() {
        if (m_gc)
            XFreeGC(m_x, m_gc);
        if (m_window && !m_destroyed)
            XDestroyWindow(m_x, m_window);
        if (m_colormap)
            XFreeColormap(m_x, m_colormap);
        if (m_font)
            XFreeFont(m_x, m_font);
    }

    bool Made() const { return m_gc != nullptr; }

    // Until the box is answered: its own small loop over its own connection.
    void Wait() {
        while (!m_answered) {
            XFlush(m_x);
            while (!m_answered && XPending(m_x)) {
                XEvent Event;
                XNextEvent(m_x, &Event);
                Handle(Event);
            }
            if (m_answered)
                break;
            // Nothing else wakes the box: the user's answer comes from the server, and a server
            // that closes the connection wakes this too, Xlib's reading the end of it ending
            // the program (LostDuringBox). A stop signal ends the program from its handler.
            pollfd Connection = {ConnectionNumber(m_x), POLLIN, 0};
            poll(&Connection, 1, -1);
        }
    }

private:
    unsigned long Pixel(std::uint32_t Rgb) const { return m_screen.Format.From(Rgb); }

    // What a window manager reads of the box: the caption, a dialog of the program's class and
    // process, its place and size (fixed), the icon, and that it takes the keyboard.
    void Describe(const std::string& Title, int Left, int Top) {
        const auto Free = [](void* Data) { XFree(Data); };
        const std::unique_ptr<XSizeHints, decltype(Free)> Size(XAllocSizeHints(), Free);
        const std::unique_ptr<XWMHints, decltype(Free)> Hints(XAllocWMHints(), Free);
        const std::unique_ptr<XClassHint, decltype(Free)> Class(XAllocClassHint(), Free);
        if (Size) {
            Size->flags = PPosition | PSize | PMinSize | PMaxSize;
            Size->x = Left;
            Size->y = Top;
            Size->width = Size->min_width = Size->max_width = m_layout.Width;
            Size->height = Size->min_height = Size->max_height = m_layout.Height;
        }
        if (Hints) {
            Hints->flags = InputHint | StateHint;
            Hints->input = True;
            Hints->initial_state = NormalState;
        }
        static char Name[] = "pelotas";
        if (Class) {
            Class->res_name = Name;
            Class->res_class = Name;
        }
        Xutf8SetWMProperties(m_x, m_window, Title.c_str(), Title.c_str(), nullptr, 0, Size.get(),
                             Hints.get(), Class.get());
        const Atom Utf8 = XInternAtom(m_x, "UTF8_STRING", False);
        for (const char* Property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
            XChangeProperty(m_x, m_window, XInternAtom(m_x, Property, False), Utf8, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(Title.data()),
                            int(Title.size()));
        const Atom Dialog = XInternAtom(m_x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(m_x, m_window, XInternAtom(m_x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&Dialog), 1);
        const unsigned long Pid = static_cast<unsigned long>(getpid());
        XChangeProperty(m_x, m_window, XInternAtom(m_x, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&Pid), 1);
        m_protocols = XInternAtom(m_x, "WM_PROTOCOLS", False);
        m_delete = XInternAtom(m_x, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m_x, m_window, &m_delete, 1);
    }

    void Handle(const XEvent& Event) {
        switch (Event.type) {
        case Expose:
            if (Event.xexpose.count == 0)
                Draw();
            break;
        case MapNotify:
            // The box is what the program now waits on: the keys go to it, where the window
            // manager has not given them already.
            XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
            break;
        case KeyPress: {
            const KeySym Key = XLookupKeysym(const_cast<XKeyEvent*>(&Event.xkey), 0);
            if (Key == XK_Return || Key == XK_KP_Enter || Key == XK_Escape || Key == XK_space)
                m_answered = true;
            break;
        }
        case ButtonPress:
            m_pressed = Event.xbutton.button == Button1 &&
                        m_layout.Button.Holds(Event.xbutton.x, Event.xbutton.y);
            break;
        case ButtonRelease:
            // A click is a press and a release both on the button.
            if (Event.xbutton.button == Button1 && m_pressed &&
                m_layout.Button.Holds(Event.xbutton.x, Event.xbutton.y))
                m_answered = true;
            m_pressed = false;
            break;
        case ClientMessage:
            if (Event.xclient.message_type == m_protocols && Event.xclient.format == 32 &&
                Atom(Event.xclient.data.l[0]) == m_delete)
                m_answered = true;
            break;
        case DestroyNotify:
            if (Event.xdestroywindow.window == m_window) {
                m_destroyed = true;
                m_answered = true;
            }
            break;
        default:
            break;
        }
    }

    void Fill(std::uint32_t Rgb, int X, int Y, int W, int H) {
        XSetForeground(m_x, m_gc, Pixel(Rgb));
        XFillRectangle(m_x, m_window, m_gc, X, Y, unsigned(W), unsigned(H));
    }

    void Draw() {
        const TLayout& L = m_layout;
        Fill(kMessageBack, 0, 0, L.Width, L.Band);
        Fill(kBandBack, 0, L.Band, L.Width, L.Height - L.Band);
        XSetForeground(m_x, m_gc, Pixel(kText));
        for (std::size_t I = 0; I < L.Lines.size(); ++I)
            XDrawString(m_x, m_window, m_gc, kMargin,
                        kMargin + int(I) * L.LineHeight + m_font->ascent, L.Lines[I].data(),
                        int(L.Lines[I].size()));
        const TRectangle& B = L.Button;
        Fill(kButtonEdge, B.X, B.Y, B.Width, B.Height);
        Fill(kButtonFace, B.X + 2, B.Y + 2, B.Width - 4, B.Height - 4);
        XSetForeground(m_x, m_gc, Pixel(kText));
        const int TextWidth = Width(m_font, "OK");
        XDrawString(m_x, m_window, m_gc, B.X + (B.Width - TextWidth) / 2,
                    B.Y + (B.Height - L.LineHeight) / 2 + m_font->ascent, "OK", 2);
    }

    Display* const m_x;
    TX11Screen m_screen;
    XFontStruct* m_font = nullptr;
    TLayout m_layout;
    Colormap m_colormap = 0;
    Window m_window = 0;
    GC m_gc = nullptr;
    Atom m_protocols = 0, m_delete = 0;
    bool m_pressed = false, m_answered = false, m_destroyed = false;
};

} // namespace

bool ShowX11MessageBox(const std::string& Title, const std::string& Message,
                       const std::vector<TImage>& Icons) {
    const THandlers WhileTheBoxIsUp;
    Display* const X = OpenInTime();
    if (!X)
        return false;
    bool Shown = false;
    {
        TBox Box(X, Title, Message, Icons);
        if (Box.Made()) {
            Box.Wait();
            Shown = true;
        }
    }
    XCloseDisplay(X);
    return Shown;
}

} // namespace platform
