#include "X11.h"

#include "X11Window.h"
#include "platform/framework/Exception.h"
#include "platform/os/Say.h"
#include "platform/window/Placement.h"
#include "platform/window/Visual.h"
#include "platform/window/Words.h"

#include <X11/Xresource.h>
#include <X11/extensions/Xinerama.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

std::string Name() {
    const char* Value = std::getenv("DISPLAY");
    return Value ? Value : "";
}

// Xlib calls this when the X server has gone away, and ends the program if it returns. Nothing
// can be shown or closed any more, and the balls hold nothing worth saving: say so once and
// leave at once. A normal exit would run the shutdown through Xlib again, which calls this
// again, from inside exit.
int LostDisplay(Display* Connection) {
    Say(Lost(DisplayString(Connection)));
    std::_Exit(1);
}

// Every request the program makes concerns its own window and its images: an error means the
// window has gone (another program destroyed it, and its DestroyNotify ends the message loop)
// or, while the program finds out whether the server can read its memory, that it cannot.
// Xlib's own handler would print the error and exit from inside Xlib. Only the main thread
// talks to the server.
int Refused = 0; // requests refused since it was last cleared
int NoteXError(Display*, XErrorEvent*) {
    ++Refused;
    return 0;
}

// Opens the display so that the reason it cannot be opened is said in the program's one line
// rather than in Xlib's: whatever Xlib writes to standard error meanwhile is kept and put into
// that line (or passed on unchanged when the display opens after all).
Display* Open(std::string& Said) {
    int Pipe[2];
    const int Saved = dup(STDERR_FILENO);
    if (Saved < 0 || pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (Saved >= 0)
            close(Saved);
        return XOpenDisplay(nullptr);
    }
    dup2(Pipe[1], STDERR_FILENO);
    close(Pipe[1]);
    Display* Connection = XOpenDisplay(nullptr);
    std::fflush(stderr);
    dup2(Saved, STDERR_FILENO);
    close(Saved);
    char Buffer[1024];
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Said.append(Buffer, std::size_t(N));
    close(Pipe[0]);
    if (Connection && !Said.empty()) {
        std::fputs(Said.c_str(), stderr);
        Said.clear();
    }
    return Connection;
}

// Why Xlib opened nothing and said nothing: no server there, or none of the screen named.
std::string NoAnswer() {
    const std::string Full = Name();
    const std::size_t Colon = Full.rfind(':');
    const std::size_t Dot = Full.find('.', Colon == std::string::npos ? 0 : Colon);
    if (Colon != std::string::npos && Dot != std::string::npos) {
        const std::string Server = Full.substr(0, Dot);
        if (Display* Connection = XOpenDisplay(Server.c_str())) {
            const int Screens = ScreenCount(Connection);
            XCloseDisplay(Connection);
            return "the display " + Printable(Server) + " has no screen " +
                   Printable(Full.substr(Dot + 1)) +
                   (Screens == 1 ? ", only screen 0"
                                 : ", only 0 to " + std::to_string(Screens - 1));
        }
    }
    return "no X server answers there";
}

// Xlib's text as part of one line: its lines joined, its blank ones dropped.
std::string OneLine(const std::string& Text) {
    std::string Line;
    std::size_t From = 0;
    while (From < Text.size()) {
        std::size_t To = Text.find_first_of("\r\n", From);
        if (To == std::string::npos)
            To = Text.size();
        std::string Piece = Text.substr(From, To - From);
        while (!Piece.empty() && std::isspace(static_cast<unsigned char>(Piece.back())))
            Piece.pop_back();
        if (!Piece.empty())
            Line += (Line.empty() ? "" : "; ") + Piece;
        From = To + 1;
    }
    return Line;
}

int BitsPerPixel(Display* Connection, int Depth) {
    int Count = 0;
    int Bits = 0;
    if (XPixmapFormatValues* Formats = XListPixmapFormats(Connection, &Count)) {
        for (int I = 0; I < Count; ++I)
            if (Formats[I].depth == Depth)
                Bits = Formats[I].bits_per_pixel;
        XFree(Formats);
    }
    return Bits;
}

TPixelFormat FormatOf(Display* Connection, const XVisualInfo& Info) {
    TPixelFormat Format;
    Format.BitsPerPixel = BitsPerPixel(Connection, Info.depth);
    Format.Red = std::uint32_t(Info.red_mask);
    Format.Green = std::uint32_t(Info.green_mask);
    Format.Blue = std::uint32_t(Info.blue_mask);
    const std::uint32_t Colour = Format.Red | Format.Green | Format.Blue;
    // A 32-bit visual's other bits are its alpha: opaque.
    if (Info.depth == 32)
        Format.Opaque = ~Colour;
    Format.Swapped =
        (ImageByteOrder(Connection) == LSBFirst) != (std::endian::native == std::endian::little);
    return Format;
}

// The desktop's Xft.dpi, from the resources on the root window (what xrdb sets); empty when
// it has none.
std::string XftDpi(Display* Connection) {
    const char* Resources = XResourceManagerString(Connection);
    if (!Resources)
        return {};
    XrmInitialize();
    const XrmDatabase Database = XrmGetStringDatabase(Resources);
    char* Type = nullptr;
    XrmValue Value{};
    std::string Dpi;
    if (XrmGetResource(Database, "Xft.dpi", "Xft.Dpi", &Type, &Value) && Value.addr)
        Dpi.assign(Value.addr, Value.size > 0 ? Value.size - 1 : 0);
    XrmDestroyDatabase(Database);
    return Dpi;
}

// The monitors that show the screen, the primary one first, as Xinerama tells them: where the
// server has RANDR, Xinerama's answer is RANDR's monitors (what xrandr --setmonitor sets), the
// primary first; where the server joins screens with Xinerama itself, it is Xinerama's heads,
// which RANDR does not list. The answer describes the first screen only: on another one, none.
std::vector<TMonitor> Monitors(Display* Connection, int Screen) {
    std::vector<TMonitor> Found;
    int Event = 0, Error = 0;
    if (Screen != 0 || !XineramaQueryExtension(Connection, &Event, &Error) ||
        !XineramaIsActive(Connection))
        return Found;
    int Count = 0;
    XineramaScreenInfo* Heads = XineramaQueryScreens(Connection, &Count);
    for (int I = 0; Heads && I < Count; ++I)
        Found.push_back({Heads[I].x_org, Heads[I].y_org, Heads[I].width, Heads[I].height});
    if (Heads)
        XFree(Heads);
    return Found;
}

// Whether the server can read images from memory shared with this process: it must have the
// extension and reach the memory (not a server on another machine).
bool SharesMemory(Display* Connection) {
    if (!XShmQueryExtension(Connection))
        return false;
    XShmSegmentInfo Segment{};
    Segment.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (Segment.shmid < 0)
        return false;
    void* const Address = shmat(Segment.shmid, nullptr, 0);
    shmctl(Segment.shmid, IPC_RMID, nullptr);
    if (Address == reinterpret_cast<void*>(-1))
        return false;
    Segment.shmaddr = static_cast<char*>(Address);
    Segment.readOnly = True;
    XSync(Connection, False);
    Refused = 0;
    XShmAttach(Connection, &Segment);
    XSync(Connection, False);
    const bool Attached = Refused == 0;
    if (Attached)
        XShmDetach(Connection, &Segment);
    XSync(Connection, False);
    Refused = 0;
    shmdt(Address);
    return Attached;
}

class TX11Connection : public TEdge {
public:
    explicit TX11Connection(const TConnected& Connected) {
        // Before the connection opens: the handlers hold for all of it.
        XSetErrorHandler(NoteXError);
        XSetIOErrorHandler(LostDisplay);
        std::string Said;
        m_screen.Connection = Open(Said);
        if (!m_screen.Connection) {
            const std::string Why = OneLine(Said);
            throw Exception(CannotOpen(Name(), Why.empty() ? NoAnswer() : Why));
        }
        try {
            Connected(ConnectionNumber(m_screen.Connection));
            Choose();
        } catch (...) {
            Connected(kNoHandle);
            XCloseDisplay(m_screen.Connection);
            throw;
        }
    }
    ~TX11Connection() override { XCloseDisplay(m_screen.Connection); }

    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form,
                                            const std::vector<TImage>& Icons) override {
        return std::make_unique<TX11Window>(m_screen, Form, Icons);
    }
    TWaitHandle Handle() const override { return ConnectionNumber(m_screen.Connection); }

private:
    // The visual the window is made with, on the screen DISPLAY names: the screen's default
    // where it is TrueColor, else the best TrueColor one (a DirectColor default has a colour
    // ramp to fill first, and a depth-30 one more bits a channel than the balls have).
    void Choose() {
        Display* const X = m_screen.Connection;
        m_screen.Number = DefaultScreen(X);
        XVisualInfo Template{};
        Template.screen = m_screen.Number;
        int Count = 0;
        XVisualInfo* Infos = XGetVisualInfo(X, VisualScreenMask, &Template, &Count);
        std::vector<TVisual> Visuals;
        const VisualID Default = XVisualIDFromVisual(DefaultVisual(X, m_screen.Number));
        for (int I = 0; I < Count; ++I)
            Visuals.push_back({.Id = Infos[I].visualid,
                               .IsTrueColor = Infos[I].c_class == TrueColor,
                               .Drawable = FormatOf(X, Infos[I]).Writable(),
                               .Default = Infos[I].visualid == Default,
                               .Depth = Infos[I].depth,
                               .ColourBits = std::popcount(Infos[I].red_mask | Infos[I].green_mask |
                                                           Infos[I].blue_mask)});
        const std::optional<unsigned long> Chosen = ChooseVisual(Visuals);
        for (int I = 0; Chosen && I < Count; ++I)
            if (Infos[I].visualid == *Chosen) {
                m_screen.X11Visual = Infos[I].visual;
                m_screen.Depth = Infos[I].depth;
                m_screen.Format = FormatOf(X, Infos[I]);
            }
        if (Infos)
            XFree(Infos);
        if (!m_screen.X11Visual)
            throw Exception(CannotShow("the display " + Printable(Name()) +
                                       " has no TrueColor visual the balls can be drawn on"));
        m_screen.Scale = ChooseScale(std::getenv("GDK_SCALE"), XftDpi(X).c_str());
        m_screen.Monitors = Monitors(X, m_screen.Number);
        m_screen.Shm = SharesMemory(X);
        m_screen.Refused = &Refused;
        if (m_screen.Shm)
            m_screen.ShmDone = XShmGetEventBase(X) + ShmCompletion;
    }

    TX11Screen m_screen;
};

} // namespace

std::unique_ptr<TEdge> OpenX11(const TConnected& Connected) {
    return std::make_unique<TX11Connection>(Connected);
}

} // namespace platform
