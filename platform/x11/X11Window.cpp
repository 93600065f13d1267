#include "X11Window.h"

#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/os/StopSignals.h"
#include "platform/window/Placement.h"
#include "platform/window/Words.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace platform {

namespace {

void SetCardinal(Display* Connection, Window Native, const char* Name, unsigned long Value) {
    XChangeProperty(Connection, Native, XInternAtom(Connection, Name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&Value), 1);
}

// What a window manager reads of the window: the caption, the program's class, its place (as
// the layout asks), its process.
void SetManagerHints(Display* X, Window Native, const std::string& Caption, const TPlacement& Place,
                     int Width, int Height) {
    const auto Free = [](void* Data) { XFree(Data); };
    const std::unique_ptr<XSizeHints, decltype(Free)> Size(XAllocSizeHints(), Free);
    const std::unique_ptr<XWMHints, decltype(Free)> Hints(XAllocWMHints(), Free);
    const std::unique_ptr<XClassHint, decltype(Free)> Class(XAllocClassHint(), Free);
    if (!Size || !Hints || !Class)
        throw std::bad_alloc();
    Size->flags = PPosition | PSize;
    Size->x = Place.X;
    Size->y = Place.Y;
    Size->width = Width;
    Size->height = Height;
    Hints->flags = InputHint | StateHint;
    Hints->input = True;
    Hints->initial_state = NormalState;
    static char Name[] = "pelotas";
    Class->res_name = Name;
    Class->res_class = Name;
    Xutf8SetWMProperties(X, Native, Caption.c_str(), Caption.c_str(), nullptr, 0, Size.get(),
                         Hints.get(), Class.get());
    const Atom Utf8 = XInternAtom(X, "UTF8_STRING", False);
    for (const char* Property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(X, Native, XInternAtom(X, Property, False), Utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Caption.data()),
                        int(Caption.size()));
    SetCardinal(X, Native, "_NET_WM_PID", static_cast<unsigned long>(getpid()));
}

} // namespace

void SetIcons(Display* Connection, Window Native, const std::vector<TImage>& Icons) {
    std::vector<unsigned long> Data;
    for (const TImage& Icon : Icons) {
        Data.push_back(static_cast<unsigned long>(Icon.Width));
        Data.push_back(static_cast<unsigned long>(Icon.Height));
        Data.insert(Data.end(), Icon.Pixels.begin(), Icon.Pixels.end());
    }
    XChangeProperty(Connection, Native, XInternAtom(Connection, "_NET_WM_ICON", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(Data.data()),
                    int(Data.size()));
}

TX11Window::TX11Window(const TX11Screen& OnScreen, TForm& Form, const std::vector<TImage>& Icons)
    : m_screen(OnScreen), m_shm(OnScreen.Shm) {
    Display* const X = m_screen.Connection;
    const Window Root = RootWindow(X, m_screen.Number);
    const TPlacement Place = PlaceWindow(
        m_screen.Scale, Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
        DisplayWidth(X, m_screen.Number), DisplayHeight(X, m_screen.Number), m_screen.Monitors);
    // Above 1, the scale is one at which the client area fits a monitor: no overflow here.
    const int Width = Place.Scale * Form.ClientWidth(), Height = Place.Scale * Form.ClientHeight();
    m_made = {Width, Height, Place.Scale};

    m_colormap = XCreateColormap(X, Root, m_screen.X11Visual, AllocNone);
    XSetWindowAttributes Attributes{};
    // The server fills the window with this between its mapping or an uncovering and the
    // present that follows, so what lay beneath never shows.
    Attributes.background_pixel = m_screen.Format.From(ToPixel(Form.ClientPaintBox().Color()));
    Attributes.border_pixel = 0;
    Attributes.colormap = m_colormap;
    Attributes.bit_gravity = NorthWestGravity; // a resize keeps what is shown where it was
    Attributes.event_mask = StructureNotifyMask | ExposureMask | VisibilityChangeMask;
    m_window = XCreateWindow(
        X, Root, Place.X, Place.Y, unsigned(std::max(Width, 1)), unsigned(std::max(Height, 1)), 0,
        m_screen.Depth, InputOutput, m_screen.X11Visual,
        CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &Attributes);
    if (!m_window)
        throw Exception(CannotCreate());
    m_gc = XCreateGC(X, m_window, 0, nullptr);

    SetManagerHints(X, m_window, Form.Caption(), Place, Width, Height);
    SetIcons(X, m_window, Icons);
    m_protocols = XInternAtom(X, "WM_PROTOCOLS", False);
    m_delete = XInternAtom(X, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(X, m_window, &m_delete, 1);
}

TX11Window::~TX11Window() {
    // No waiting here: a window another program destroyed sends nothing more, and the server
    // keeps a shared image it still reads until it has read it.
    ReleaseImage();
    Display* const X = m_screen.Connection;
    XFreeGC(X, m_gc);
    if (!m_destroyed)
        XDestroyWindow(X, m_window);
    XFreeColormap(X, m_colormap);
}

void TX11Window::Show() {
    XMapWindow(m_screen.Connection, m_window);
}

void TX11Window::Dispatch(const TSink& Sink) {
    Display* const X = m_screen.Connection;
    // The socket is read once; what comes meanwhile waits for the next turn.
    for (int Queued = XEventsQueued(X, QueuedAfterReading); Queued > 0;
         Queued = XEventsQueued(X, QueuedAlready)) {
        XEvent Event;
        XNextEvent(X, &Event);
        Handle(Event, Sink);
    }
}

void TX11Window::Handle(const XEvent& Event, const TSink& Sink) {
    using K = TWindowEvent::TKind;
    // Any client may send the window an event of any kind: its size, mapping, visibility and
    // life change only on the server's own word. The window manager's close is a sent event by
    // its nature.
    if (Event.xany.send_event && Event.type != ClientMessage)
        return;
    if (Event.type == m_screen.ShmDone) {
        Completed(Event);
        return;
    }
    if (Event.xany.window != m_window)
        return;
    const auto Visibility = [&] { Sink({m_mapped && !m_obscured ? K::kShown : K::kHidden}); };
    switch (Event.type) {
    case ClientMessage:
        if (Event.xclient.message_type == m_protocols && Event.xclient.format == 32 &&
            Atom(Event.xclient.data.l[0]) == m_delete)
            Sink({K::kClosed});
        break;
    case DestroyNotify:
        m_destroyed = true;
        Sink({K::kDestroyed});
        break;
    case ConfigureNotify:
        Sink({K::kResized, Event.xconfigure.width, Event.xconfigure.height, m_made.Scale});
        break;
    case Expose:
        Sink({K::kExposed});
        break;
    case MapNotify:
        m_mapped = true;
        Visibility();
        break;
    case UnmapNotify:
        m_mapped = false;
        Visibility();
        break;
    case VisibilityNotify:
        m_obscured = Event.xvisibility.state == VisibilityFullyObscured;
        Visibility();
        break;
    default:
        break;
    }
}

void TX11Window::Completed(const XEvent& Event) {
    const auto& Done = reinterpret_cast<const XShmCompletionEvent&>(Event);
    if (m_image && !Done.send_event && Done.shmseg == m_segment.shmseg)
        m_pending = false;
}

bool TX11Window::Flush() {
    Display* const X = m_screen.Connection;
    XFlush(X);
    // Waiting for the server to finish with an image reads whatever came before.
    return XEventsQueued(X, QueuedAlready) > 0;
}

TFrameBuffer* TX11Window::Buffer(int Width, int Height) {
    AwaitImage();
    if (!m_image || m_image->width != Width || m_image->height != Height) {
        if (Width <= 0 || Height <= 0)
            return nullptr;
        Remake(Width, Height);
    }
    return &m_buffer;
}

void TX11Window::AwaitImage() {
    Display* const X = m_screen.Connection;
    // The server may still be reading the image from the last frame: it says when it has, or
    // refuses the put (a window another program destroyed), and then says nothing more. Only
    // its word is taken here; every other event stays queued for the loop.
    while (m_pending) {
        XEvent Event;
        const auto IsDone = [](Display*, XEvent* E, XPointer Self) -> Bool {
            return E->type == reinterpret_cast<TX11Window*>(Self)->m_screen.ShmDone;
        };
        if (XCheckIfEvent(X, &Event, IsDone, reinterpret_cast<XPointer>(this))) {
            Completed(Event);
            continue;
        }
        if (*m_screen.Refused != m_refused) // read meanwhile
            break;
        pollfd Wait = {ConnectionNumber(X), POLLIN, 0};
        if (poll(&Wait, 1, -1) < 0 && errno != EINTR)
            throw Exception(LoopFailed(std::strerror(errno)));
        XEventsQueued(X, QueuedAfterReading);
    }
    m_pending = false;
}

void TX11Window::Remake(int Width, int Height) {
    if (m_image) {
        m_image->data = nullptr; // the memory is ours, kept or given back below
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    // A segment the system will not make as large, or the server will not attach, ends shared
    // memory for the window: its own memory serves as well, at the same speed on this machine.
    if (m_shm && !MakeSharedImage(Width, Height)) {
        DetachSegment();
        m_shm = false;
    }
    if (!m_shm) {
        m_image = XCreateImage(m_screen.Connection, m_screen.X11Visual, unsigned(m_screen.Depth),
                               ZPixmap, 0, nullptr, unsigned(Width), unsigned(Height), 32, 0);
        if (!m_image)
            throw std::bad_alloc(); // Xlib has nothing else to fail on
        // Seconds of the program's own work for a huge window.
        const TStopSignals::TBusy Working;
        m_image->data = reinterpret_cast<char*>(
            m_own.Reserve(std::size_t(m_image->bytes_per_line) * std::size_t(Height)));
    }
    m_buffer = {reinterpret_cast<std::uint8_t*>(m_image->data),
                std::size_t(m_image->bytes_per_line), Width, Height, m_screen.Format};
}

bool TX11Window::MakeSharedImage(int Width, int Height) {
    m_image = XShmCreateImage(m_screen.Connection, m_screen.X11Visual, unsigned(m_screen.Depth),
                              ZPixmap, nullptr, &m_segment, unsigned(Width), unsigned(Height));
    if (!m_image)
        throw std::bad_alloc();
    const std::size_t Bytes = std::size_t(m_image->bytes_per_line) * std::size_t(Height);
    if (!KeepsFrame(m_capacity, Bytes)) {
        DetachSegment();
        if (!AttachSegment(Bytes)) {
            XDestroyImage(m_image);
            m_image = nullptr;
            return false;
        }
    }
    m_image->obdata = reinterpret_cast<char*>(&m_segment);
    m_image->data = m_segment.shmaddr;
    return true;
}

bool TX11Window::AttachSegment(std::size_t Bytes) {
    m_segment.shmid = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
    if (m_segment.shmid < 0) {
        m_segment = {};
        return false;
    }
    void* const Address = shmat(m_segment.shmid, nullptr, 0);
    // Gone from the system once both sides have let go, whatever ends the program.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    if (Address == reinterpret_cast<void*>(-1)) {
        m_segment = {};
        return false;
    }
    m_segment.shmaddr = static_cast<char*>(Address);
    // Its pages brought in now, not while the drawing lock is held for the first copy: the
    // program's own work, seconds of it for a huge window.
    {
        const TStopSignals::TBusy Working;
        std::memset(Address, 0, Bytes);
    }
    m_segment.readOnly = True;
    // The server may not map a segment this large: its word is waited for. An error of an
    // earlier request read meanwhile is taken for a refusal too, which costs only the sharing
    // (and the detach, refused in turn where the attach was).
    const int Before = *m_screen.Refused;
    XShmAttach(m_screen.Connection, &m_segment);
    XSync(m_screen.Connection, False);
    if (*m_screen.Refused != Before) {
        XShmDetach(m_screen.Connection, &m_segment);
        shmdt(Address);
        m_segment = {};
        return false;
    }
    m_capacity = Bytes;
    return true;
}

void TX11Window::DetachSegment() {
    if (m_segment.shmaddr) {
        XShmDetach(m_screen.Connection, &m_segment);
        shmdt(m_segment.shmaddr);
    }
    m_segment = {};
    m_capacity = 0;
}

void TX11Window::ReleaseImage() {
    if (m_image) {
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    DetachSegment();
    m_pending = false;
}

void TX11Window::Put(std::span<const TRect> Rects) {
    Display* const X = m_screen.Connection;
    // One request a rectangle, and only the last asks the server to say when it has read the
    // image: it reads the requests in order, so that one says it for all of them.
    for (std::size_t I = 0; I < Rects.size(); ++I) {
        const TRect& R = Rects[I];
        const auto Width = unsigned(R.Right - R.Left), Height = unsigned(R.Bottom - R.Top);
        if (!m_shm) {
            XPutImage(X, m_window, m_gc, m_image, R.Left, R.Top, R.Left, R.Top, Width, Height);
            continue;
        }
        const bool Last = I + 1 == Rects.size();
        if (Last) {
            m_refused = *m_screen.Refused;
            m_pending = true;
        }
        XShmPutImage(X, m_window, m_gc, m_image, R.Left, R.Top, R.Left, R.Top, Width, Height,
                     Last ? True : False);
    }
}

} // namespace platform
