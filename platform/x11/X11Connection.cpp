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
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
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
    return "perhaps no X server answers there";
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

// What is wrong with the authority file Xlib reads the display's cookie from (XAUTHORITY, or
// ~/.Xauthority), where something is; empty where nothing is. An entry missing for the display
// is said only where the server refused the connection (ServerRefused).
std::string AuthorityProblem(bool ServerRefused) {
    const char* Named = std::getenv("XAUTHORITY");
    const char* Home = std::getenv("HOME");
    if ((!Named || !*Named) && (!Home || !*Home))
        return {};
    const std::string Path = Named && *Named ? Named : std::string(Home) + "/.Xauthority";
    const std::string File = "the authority file " + Printable(Path);
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        // None where one is looked for when the user names none: nothing wrong with it.
        return !Named && errno == ENOENT ? std::string()
                                         : File + " cannot be read: " + std::strerror(errno);
    // A real one holds a few entries of some tens of bytes each.
    constexpr std::size_t kLargest = 1 << 20;
    std::string Bytes;
    char Buffer[4096];
    ssize_t N = 0;
    while (Bytes.size() <= kLargest && (N = read(Fd, Buffer, sizeof Buffer)) > 0)
        Bytes.append(Buffer, std::size_t(N));
    const int Error = errno;
    close(Fd);
    if (N < 0)
        return File + " cannot be read: " + std::strerror(Error);
    if (Bytes.size() > kLargest)
        return File + " is too large to be one";
    // Each entry: a family, then an address, a display number, a name and data, each counted
    // in two bytes, most significant first. An entry names its kind of cookie.
    const std::string Full = Name();
    const std::size_t Colon = Full.rfind(':');
    const std::string Number =
        Colon == std::string::npos ? "" : Full.substr(Colon + 1, Full.find('.', Colon) - Colon - 1);
    if (Bytes.empty())
        return ServerRefused ? File + " is empty" : std::string();
    bool ForTheDisplay = false;
    for (std::size_t At = 0; At < Bytes.size();) {
        At += 2; // the family
        std::string Fields[4];
        for (std::string& Field : Fields) {
            if (At + 2 > Bytes.size())
                return Printable(Path) + " is not an authority file";
            const std::size_t Size = std::size_t(static_cast<unsigned char>(Bytes[At])) << 8 |
                                     static_cast<unsigned char>(Bytes[At + 1]);
            if (At + 2 + Size > Bytes.size())
                return Printable(Path) + " is not an authority file";
            Field = Bytes.substr(At + 2, Size);
            At += 2 + Size;
        }
        if (Fields[2].empty())
            return Printable(Path) + " is not an authority file";
        ForTheDisplay = ForTheDisplay || Fields[1].empty() || Fields[1] == Number;
    }
    return ServerRefused && !ForTheDisplay ? File + " has no entry for display " + Printable(Number)
                                           : std::string();
}

// Why Xlib opened nothing, in as many words as are known: Xlib's own (Said), what the system
// says, and what is wrong with the authority file; only where none of them says anything, the
// likeliest reason, worded as the guess it is.
std::string WhyNotOpened(const std::string& Said) {
    std::string Why = OneLine(Said);
    const auto Add = [&](const std::string& More) {
        if (!More.empty())
            Why += (Why.empty() ? "" : "; ") + More;
    };
    // A connection needs a descriptor: the process's limit may leave none (ulimit -n).
    const int Probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Probe < 0) {
        Add(std::strerror(errno));
        return Why;
    }
    close(Probe);
    Add(AuthorityProblem(!Why.empty()));
    return Why.empty() ? NoAnswer() : Why;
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

// Whether the server shows the image Image holds in Segment (attached read-only here) as it
// is: put into a pixmap of its own, and read back over the connection.
bool ShowsAsItIs(const TX11Screen& Screen, XImage* Image, XShmSegmentInfo& Segment) {
    Display* const X = Screen.Connection;
    const Pixmap Target = XCreatePixmap(X, RootWindow(X, Screen.Number), unsigned(Image->width),
                                        unsigned(Image->height), unsigned(Screen.Depth));
    const GC Gc = XCreateGC(X, Target, 0, nullptr);
    XSync(X, False);
    Refused = 0;
    XShmAttach(X, &Segment);
    XShmPutImage(X, Target, Gc, Image, 0, 0, 0, 0, unsigned(Image->width), unsigned(Image->height),
                 False);
    XImage* const Back = XGetImage(X, Target, 0, 0, unsigned(Image->width), unsigned(Image->height),
                                   AllPlanes, ZPixmap);
    bool Same = Back && Refused == 0;
    const unsigned long Colour =
        Screen.X11Visual->red_mask | Screen.X11Visual->green_mask | Screen.X11Visual->blue_mask;
    for (int Y = 0; Same && Y < Image->height; ++Y)
        for (int At = 0; Same && At < Image->width; ++At)
            Same = ((XGetPixel(Back, At, Y) ^ XGetPixel(Image, At, Y)) & Colour) == 0;
    if (Back)
        XDestroyImage(Back);
    XShmDetach(X, &Segment);
    XFreeGC(X, Gc);
    XFreePixmap(X, Target);
    XSync(X, False);
    Refused = 0; // what was refused here was the probe's
    return Same;
}

// Whether the server reads images from memory shared with this process. Its taking the
// segment's id is not enough: a server in another IPC namespace (the program in a container
// of its own) may hold a segment of the same id, and would show that one. So a pattern of this
// run's own is shown from a segment and compared; the server is only ever asked to read the
// segment, never to write into one that may not be ours.
bool SharesMemory(const TX11Screen& Screen) {
    Display* const X = Screen.Connection;
    if (!XShmQueryExtension(X))
        return false;
    XShmSegmentInfo Segment{};
    XImage* const Image =
        XShmCreateImage(X, Screen.X11Visual, unsigned(Screen.Depth), ZPixmap, nullptr, &Segment,
                        /*width=*/16, /*height=*/16);
    if (!Image)
        return false;
    bool Shares = false;
    Segment.shmid =
        shmget(IPC_PRIVATE, std::size_t(Image->bytes_per_line * Image->height), IPC_CREAT | 0600);
    if (Segment.shmid >= 0) {
        void* const Address = shmat(Segment.shmid, nullptr, 0);
        shmctl(Segment.shmid, IPC_RMID, nullptr);
        if (Address != reinterpret_cast<void*>(-1)) {
            Segment.shmaddr = Image->data = static_cast<char*>(Address);
            Segment.readOnly = True;
            std::minstd_rand Pattern(std::random_device{}());
            for (int Y = 0; Y < Image->height; ++Y)
                for (int At = 0; At < Image->width; ++At)
                    XPutPixel(Image, At, Y, Pattern());
            Shares = ShowsAsItIs(Screen, Image, Segment);
            shmdt(Address);
        }
    }
    Image->data = nullptr;
    XDestroyImage(Image);
    return Shares;
}

class TX11Connection : public TEdge {
public:
    explicit TX11Connection(const TConnected& Connected) {
        // Before the connection opens: the handlers hold for all of it.
        XSetErrorHandler(NoteXError);
        XSetIOErrorHandler(LostDisplay);
        std::string Said;
        m_screen.Connection = Open(Said);
        if (!m_screen.Connection)
            throw Exception(CannotOpen(Name(), WhyNotOpened(Said)));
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
    // The visual the window is made with, on the screen DISPLAY names.
    void Choose() {
        Display* const X = m_screen.Connection;
        if (!ChooseDrawable(X, m_screen))
            throw Exception(CannotShow("the display " + Printable(Name()) +
                                       " has no TrueColor visual the balls can be drawn on"));
        m_screen.Scale = ChooseScale(std::getenv("GDK_SCALE"), XftDpi(X).c_str());
        m_screen.Monitors = Monitors(X, m_screen.Number);
        m_screen.Shm = SharesMemory(m_screen);
        m_screen.Refused = &Refused;
        if (m_screen.Shm)
            m_screen.ShmDone = XShmGetEventBase(X) + ShmCompletion;
    }

    TX11Screen m_screen;
};

} // namespace

// The screen's default visual where it is TrueColor, else the best TrueColor one (a DirectColor
// default has a colour ramp to fill first, and a depth-30 one more bits a channel than the balls
// have).
bool ChooseDrawable(Display* X, TX11Screen& Screen) {
    Screen.Number = DefaultScreen(X);
    XVisualInfo Template{};
    Template.screen = Screen.Number;
    int Count = 0;
    XVisualInfo* Infos = XGetVisualInfo(X, VisualScreenMask, &Template, &Count);
    std::vector<TVisual> Visuals;
    const VisualID Default = XVisualIDFromVisual(DefaultVisual(X, Screen.Number));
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
            Screen.X11Visual = Infos[I].visual;
            Screen.Depth = Infos[I].depth;
            Screen.Format = FormatOf(X, Infos[I]);
        }
    if (Infos)
        XFree(Infos);
    return Screen.X11Visual != nullptr;
}

std::unique_ptr<TEdge> OpenX11(const TConnected& Connected) {
    return std::make_unique<TX11Connection>(Connected);
}

} // namespace platform
