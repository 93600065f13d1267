#include "X11Window.h"

#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/window/Visual.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace platform {

namespace {

// The window manager and the task bar each take the icon size they show: every size is
// offered, each its width, its height and its pixels as 0xAARRGGBB, in the longs of a 32-bit
// property.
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

void SetCardinal(Display* Connection, Window Native, const char* Name, unsigned long Value) {
    XChangeProperty(Connection, Native, XInternAtom(Connection, Name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&Value), 1);
}

// The frame rate the loop presents at: a refresh of the usual 60 Hz.
constexpr std::chrono::milliseconds kFramePeriod(16);

} // namespace

TX11Window::TX11Window(const TX11Screen& OnScreen, TForm& Form, const std::vector<TImage>& Icons)
    : m_screen(OnScreen), m_form(Form), m_paintBox(Form.ClientPaintBox()),
      m_frames(m_paintBox, kFramePeriod) {
    Display* const X = m_screen.Connection;
    const Window Root = RootWindow(X, m_screen.Number);
    const TPlacement Place = PlaceWindow(
        m_screen.Scale, Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight(),
        DisplayWidth(X, m_screen.Number), DisplayHeight(X, m_screen.Number));
    // Above 1, the scale is one at which the client area fits the screen: no overflow here.
    m_scale = Place.Scale;
    m_width = m_scale * Form.ClientWidth();
    m_height = m_scale * Form.ClientHeight();
    m_size = {m_width, m_height};

    m_colormap = XCreateColormap(X, Root, m_screen.X11Visual, AllocNone);
    XSetWindowAttributes Attributes{};
    // The server fills the window with this between its mapping or an uncovering and the
    // present that follows, so what lay beneath never shows.
    Attributes.background_pixel = m_screen.Format.From(ToPixel(m_paintBox.Color()));
    Attributes.border_pixel = 0;
    Attributes.colormap = m_colormap;
    Attributes.bit_gravity = NorthWestGravity; // a resize keeps what is shown where it was
    Attributes.event_mask = StructureNotifyMask | ExposureMask | VisibilityChangeMask;
    m_window = XCreateWindow(
        X, Root, Place.X, Place.Y, unsigned(std::max(m_width, 1)), unsigned(std::max(m_height, 1)),
        0, m_screen.Depth, InputOutput, m_screen.X11Visual,
        CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &Attributes);
    if (!m_window)
        throw Exception("cannot create the window");
    m_gc = XCreateGC(X, m_window, 0, nullptr);

    // The caption, the program's class, its place (as the layout asks), its process.
    XSizeHints* Size = XAllocSizeHints();
    XWMHints* Hints = XAllocWMHints();
    XClassHint* Class = XAllocClassHint();
    if (!Size || !Hints || !Class)
        throw std::bad_alloc();
    Size->flags = PPosition | PSize;
    Size->x = Place.X;
    Size->y = Place.Y;
    Size->width = m_width;
    Size->height = m_height;
    Hints->flags = InputHint | StateHint;
    Hints->input = True;
    Hints->initial_state = NormalState;
    static char Name[] = "pelotas";
    Class->res_name = Name;
    Class->res_class = Name;
    Xutf8SetWMProperties(X, m_window, Form.Caption().c_str(), Form.Caption().c_str(), nullptr, 0,
                         Size, Hints, Class);
    XFree(Size);
    XFree(Hints);
    XFree(Class);
    const Atom Utf8 = XInternAtom(X, "UTF8_STRING", False);
    for (const char* Property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(X, m_window, XInternAtom(X, Property, False), Utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Form.Caption().data()),
                        int(Form.Caption().size()));
    SetCardinal(X, m_window, "_NET_WM_PID", static_cast<unsigned long>(getpid()));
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

TX11Window::TOutcome TX11Window::Handle(const XEvent& Event) {
    if (Event.type == m_screen.ShmDone) {
        const auto& Done = reinterpret_cast<const XShmCompletionEvent&>(Event);
        if (m_frame.Image && Done.shmseg == m_frame.Segment.shmseg)
            m_frame.Pending = false;
        return TOutcome::kGoOn;
    }
    if (Event.xany.window != m_window)
        return TOutcome::kGoOn;
    switch (Event.type) {
    case ClientMessage:
        if (Event.xclient.message_type == m_protocols && Event.xclient.format == 32 &&
            Atom(Event.xclient.data.l[0]) == m_delete)
            return TOutcome::kClosed;
        break;
    case DestroyNotify:
        m_destroyed = true;
        return TOutcome::kDestroyed;
    case ConfigureNotify:
        m_size = {Event.xconfigure.width, Event.xconfigure.height};
        break;
    case Expose:
        m_whole = true;
        break;
    case MapNotify:
        m_mapped = true;
        Visible(!m_obscured);
        break;
    case UnmapNotify:
        m_mapped = false;
        Visible(false);
        break;
    case VisibilityNotify:
        m_obscured = Event.xvisibility.state == VisibilityFullyObscured;
        Visible(m_mapped && !m_obscured);
        break;
    default:
        break;
    }
    return TOutcome::kGoOn;
}

void TX11Window::Visible(bool Now) {
    if (Now) {
        m_frames.OnShow();
        m_whole = true;
    } else {
        m_frames.OnHide();
    }
}

void TX11Window::Settle() {
    if (const auto [Width, Height] = m_size; Width != m_width || Height != m_height) {
        m_width = Width;
        m_height = Height;
        m_form.FollowWindow(Width, Height, m_scale);
        m_whole = true;
    }
    if (m_whole) {
        m_whole = false;
        Present(true);
    }
}

void TX11Window::PresentIfDue(TFrames::TClock::time_point Now) {
    if (m_frames.Due(Now))
        Present(false);
}

bool TX11Window::Ready() {
    Display* const X = m_screen.Connection;
    // The server may still be reading the image from the last frame: it says when it has,
    // or refuses the put (a window another program destroyed), and then says nothing more.
    while (m_frame.Pending) {
        XEvent Event;
        const auto IsDone = [](Display*, XEvent* E, XPointer Self) -> Bool {
            return E->type == reinterpret_cast<TX11Window*>(Self)->m_screen.ShmDone;
        };
        if (XCheckIfEvent(X, &Event, IsDone, reinterpret_cast<XPointer>(this))) {
            Handle(Event);
            continue;
        }
        if (*m_screen.Refused != m_frame.Refused) // read meanwhile
            break;
        pollfd Wait = {ConnectionNumber(X), POLLIN, 0};
        if (poll(&Wait, 1, -1) < 0 && errno != EINTR)
            throw Exception(std::string("the message loop failed: ") + std::strerror(errno));
        XEventsQueued(X, QueuedAfterReading);
    }
    m_frame.Pending = false;
    if (m_frame.Image && m_frame.Image->width == m_width && m_frame.Image->height == m_height)
        return true;
    if (m_frame.Image) {
        m_frame.Image->data = nullptr; // the memory is ours: see Fits below
        XDestroyImage(m_frame.Image);
        m_frame.Image = nullptr;
    }
    if (m_width <= 0 || m_height <= 0)
        return false;
    const auto Width = unsigned(m_width), Height = unsigned(m_height);
    const auto Depth = unsigned(m_screen.Depth);
    m_frame.Image = m_screen.Shm ? XShmCreateImage(X, m_screen.X11Visual, Depth, ZPixmap, nullptr,
                                                   &m_frame.Segment, Width, Height)
                                 : XCreateImage(X, m_screen.X11Visual, Depth, ZPixmap, 0, nullptr,
                                                Width, Height, 32, 0);
    if (!m_frame.Image)
        throw Exception("cannot present the window");
    const std::size_t Bytes = std::size_t(m_frame.Image->bytes_per_line) * Height;
    // The memory is kept across resizes while it is large enough, and given back once it is
    // four times what the frame needs: a window made huge and then small again does not go on
    // holding its largest frame.
    const auto Fits = [Bytes](std::size_t Capacity) {
        return Bytes <= Capacity && Bytes >= Capacity / 4;
    };
    if (m_screen.Shm) {
        if (!Fits(m_frame.Capacity)) {
            DetachSegment();
            XShmSegmentInfo& Segment = m_frame.Segment;
            Segment.shmid = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
            if (Segment.shmid < 0)
                throw std::bad_alloc();
            void* const Address = shmat(Segment.shmid, nullptr, 0);
            // Gone from the system once both sides have let go, whatever ends the program.
            shmctl(Segment.shmid, IPC_RMID, nullptr);
            if (Address == reinterpret_cast<void*>(-1)) {
                Segment = {};
                throw std::bad_alloc();
            }
            Segment.shmaddr = static_cast<char*>(Address);
            // Its pages brought in now, not while the drawing lock is held for the first copy.
            std::memset(Address, 0, Bytes);
            Segment.readOnly = True;
            XShmAttach(X, &Segment);
            m_frame.Capacity = Bytes;
        }
        m_frame.Image->obdata = reinterpret_cast<char*>(&m_frame.Segment);
        m_frame.Image->data = m_frame.Segment.shmaddr;
    } else {
        if (!Fits(m_frame.Own.size())) {
            m_frame.Own = std::vector<std::uint8_t>(); // the old one goes first
            m_frame.Own.resize(Bytes);
        }
        m_frame.Image->data = reinterpret_cast<char*>(m_frame.Own.data());
    }
    return true;
}

void TX11Window::DetachSegment() {
    if (m_frame.Segment.shmaddr) {
        XShmDetach(m_screen.Connection, &m_frame.Segment);
        shmdt(m_frame.Segment.shmaddr);
    }
    m_frame.Segment = {};
    m_frame.Capacity = 0;
}

void TX11Window::ReleaseImage() {
    if (m_frame.Image) {
        m_frame.Image->data = nullptr;
        XDestroyImage(m_frame.Image);
        m_frame.Image = nullptr;
    }
    DetachSegment();
    m_frame.Pending = false;
}

void TX11Window::Present(bool Whole) {
    if (!Ready()) {
        if (!Whole) {
            std::scoped_lock Lock(m_paintBox.Canvas); // Took writes what the drawing reads
            m_frames.Took(false);
        }
        return;
    }
    XImage& Image = *m_frame.Image;
    auto* const Pixels = reinterpret_cast<std::uint8_t*>(Image.data);
    const auto Pitch = std::size_t(Image.bytes_per_line);
    const int K = m_scale;
    const bool Direct = m_screen.Format.Native() && K == 1;
    if (!Direct) {
        // Made before the lock is taken, with the paint box's rows: only this thread changes
        // the paint box's size.
        const std::size_t Size = m_paintBox.Surface().Pitch() * std::size_t(m_paintBox.Height());
        if (m_stage.size() != Size) {
            m_stage = std::vector<std::uint32_t>(); // a smaller one gives the memory back
            m_stage.resize(Size);
        }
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
        // Copied out, and that is all that happens under the lock: where the window has the
        // paint box's own layout, straight into the image; otherwise into a copy of the paint
        // box, to be laid out as the window's pixels after.
        if (Direct) {
            for (const TRect& Rect : Changed.Rects())
                WriteScaled(Surface.Row(0), Surface.Pitch(), Rect, 1, m_screen.Format, Pixels,
                            Pitch);
        } else {
            for (const TRect& Rect : Changed.Rects())
                Surface.CopyOut(Rect, m_stage.data());
        }
    }
    if (!Direct)
        for (const TRect& Rect : Changed.Rects())
            WriteScaled(m_stage.data(), m_paintBox.Surface().Pitch(), Rect, K, m_screen.Format,
                        Pixels, Pitch);
    // One request a rectangle, and only the last asks the server to say when it has read the
    // image: it reads the requests in order, so that one says it for all of them.
    std::array<TRect, TDamage::kCapacity + 2> Puts;
    int PutCount = 0;
    for (const TRect& R : Changed.Rects())
        Puts[std::size_t(PutCount++)] = {K * R.Left, K * R.Top, K * R.Right, K * R.Bottom};
    if (Whole && K > 1) {
        // The strips a window of a size that is no multiple of the scale has past the last
        // whole block, in the paint box's colour.
        const std::uint32_t Fill = ToPixel(m_paintBox.Color());
        const TRect Strips[2] = {{K * Width, 0, m_width, m_height},
                                 {0, K * Height, K * Width, m_height}};
        for (const TRect& Strip : Strips)
            if (!Strip.Empty()) {
                FillPixels(Strip, Fill, m_screen.Format, Pixels, Pitch);
                Puts[std::size_t(PutCount++)] = Strip;
            }
    }
    for (int I = 0; I < PutCount; ++I)
        Put(Puts[std::size_t(I)], I == PutCount - 1);
}

void TX11Window::Put(const TRect& Rect, bool Last) {
    Display* const X = m_screen.Connection;
    const auto Width = unsigned(Rect.Right - Rect.Left), Height = unsigned(Rect.Bottom - Rect.Top);
    if (m_screen.Shm) {
        if (Last) {
            m_frame.Refused = *m_screen.Refused;
            m_frame.Pending = true;
        }
        XShmPutImage(X, m_window, m_gc, m_frame.Image, Rect.Left, Rect.Top, Rect.Left, Rect.Top,
                     Width, Height, Last ? True : False);
    } else {
        XPutImage(X, m_window, m_gc, m_frame.Image, Rect.Left, Rect.Top, Rect.Left, Rect.Top, Width,
                  Height);
    }
}

} // namespace platform
