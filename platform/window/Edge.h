#pragma once

// What a window system's edge supplies to the window core (Display.h): primitives only. It opens
// its connection, makes the one window, turns what its display says into the few events below,
// gives the handle the loop waits on, hands out a buffer to draw a frame into, and puts
// rectangles of it on the screen. No edge includes another; Edges.cpp, beside them, decides
// which one the program uses.

#include "platform/draw/PixelFormat.h"
#include "platform/draw/Surface.h"
#include "platform/os/Wake.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class TForm;
struct TImage;

// How often the core presents while something changes, where the display says nothing else: a
// refresh of the usual 60 Hz.
inline constexpr std::chrono::milliseconds kRefreshPeriod(16);

// What happened to the window, in the core's words.
struct TWindowEvent {
    enum class TKind {
        kClosed,    // the user closed it: the loop ends
        kDestroyed, // another program destroyed it: the loop ends, and the program says so
        kResized,   // its client area is now Width x Height screen pixels, at Scale
        kExposed,   // some of it must be drawn again
        kShown,     // mapped, or no longer wholly covered
        kHidden,    // unmapped, minimised or wholly covered
        kTick,      // the system runs a loop of its own (Windows, while the window is moved)
    };
    TKind Kind = TKind::kExposed;
    int Width = 0, Height = 0;
    int Scale = 1; // screen pixels a side to each of the paint box's pixels
};

// The client area's size, in screen pixels, and the scale it is shown at.
struct TWindowSize {
    int Width = 0, Height = 0;
    int Scale = 1;
    bool operator==(const TWindowSize&) const = default;
};

// Where a frame is drawn: memory of the window's own, in the display's pixel layout.
struct TFrameBuffer {
    std::uint8_t* Pixels = nullptr;
    std::size_t Pitch = 0; // bytes a row
    int Width = 0, Height = 0;
    TPixelFormat Format;
};

// The window an edge made for the main form.
class TEdgeWindow {
public:
    using TSink = std::function<void(const TWindowEvent&)>;

    TEdgeWindow() = default;
    TEdgeWindow(const TEdgeWindow&) = delete;
    TEdgeWindow& operator=(const TEdgeWindow&) = delete;
    virtual ~TEdgeWindow() = default;

    // Its size as made: the form's client size at the scale the screen allows.
    virtual TWindowSize Size() const = 0;
    // The period frames are presented at: the display's refresh, where it says.
    virtual std::chrono::milliseconds FramePeriod() const { return kRefreshPeriod; }
    // Maps it.
    virtual void Show() = 0;
    // Hands Sink every event that has come, without waiting for more. A display lost is said:
    // thrown as Exception, or, where the window system's library does not return from it
    // (Xlib), said in the program's one line as the program ends.
    virtual void Dispatch(const TSink& Sink) = 0;
    // A buffer of the window's size to draw the next frame into, once the display has done
    // with the last; nullptr when there is none to draw into (a window of no size, a page's
    // hidden tab). Throws std::bad_alloc when the memory is not there, Exception when the
    // display fails.
    virtual TFrameBuffer* Buffer(int Width, int Height) = 0;
    // Shows these rectangles of the buffer, in screen pixels.
    virtual void Put(std::span<const TRect> Rects) = 0;
    // Sends what is queued for the display. True when events were read meanwhile and wait to
    // be dispatched, so that the loop must not sleep. A display lost is said as by Dispatch.
    virtual bool Flush() = 0;
};

// An edge's connection to its display.
class TEdge {
public:
    TEdge() = default;
    TEdge(const TEdge&) = delete;
    TEdge& operator=(const TEdge&) = delete;
    virtual ~TEdge() = default;

    // Makes the window that shows Form at the form's place and client size, not yet mapped;
    // Icons are the window's icon at the sizes it is offered in, smallest first. Throws
    // Exception.
    virtual std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form,
                                                    const std::vector<TImage>& Icons) = 0;
    // What the loop waits on for the display to say something.
    virtual TWaitHandle Handle() const = 0;
};

// Called by an edge with its connection as soon as it is open, before anything is asked of the
// display, and with kNoHandle where it closes it again before it is made: the stop signals'
// deadline watches it meanwhile, and learns from it when the display last spoke where the
// connection says (TCP). An edge with no connection that could stop answering (a Windows
// desktop) need not call it.
using TConnected = std::function<void(TWaitHandle Connection)>;

// Opens the edge the desktop offers (Edges.cpp decides which). Throws Exception, in words for the
// user, when there is none a person could see the window on.
std::unique_ptr<TEdge> OpenEdge(const TConnected& Connected);

// A box with Message and an OK button, over whatever window the desktop shows, with the
// program's Icons where the desktop shows them; returns once it is answered, or at once where
// no box can be shown.
void ShowMessageBox(const std::string& Title, const std::string& Message,
                    const std::vector<TImage>& Icons);

} // namespace platform
