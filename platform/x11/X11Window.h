#pragma once

// The window that shows a form on an X screen, and its presenting. Used by the X11 display
// only; the only other code besides it that includes Xlib's headers.

#include "platform/draw/PixelFormat.h"
#include "platform/draw/Surface.h"
#include "platform/window/Frames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class TForm;
class TPaintBox;
struct TImage;

// How the window is to be made: the screen, its visual and what the server shares.
struct TX11Screen {
    Display* Connection = nullptr;
    int Number = 0;
    Visual* X11Visual = nullptr;
    int Depth = 0;
    TPixelFormat Format;
    int Scale = 1;                // screen pixels a side to each of a form's pixels, at most
    bool Shm = false;             // the server may read images from memory shared with it
    const int* Refused = nullptr; // requests the server has refused so far
    int ShmDone = -1;             // the type of the event that says it has read an image
};

class TX11Window {
public:
    // Makes the window at the form's place and size, not yet mapped; throws Exception.
    TX11Window(const TX11Screen& OnScreen, TForm& Form, const std::vector<TImage>& Icons);
    TX11Window(const TX11Window&) = delete;
    TX11Window& operator=(const TX11Window&) = delete;
    ~TX11Window();

    void Show();

    enum class TOutcome { kGoOn, kClosed, kDestroyed };
    TOutcome Handle(const XEvent& Event);
    // After the events that have come: the window's last size taken, and all of it shown
    // where something asked for that. A burst of resizes is one.
    void Settle();

    int WakeDescriptor() const { return m_frames.WakeDescriptor(); }
    // The wake-up descriptor was readable.
    void OnWake() { m_frames.OnWake(); }
    int MillisecondsToFrame(TFrames::TClock::time_point Now) const {
        return m_frames.MillisecondsToFrame(Now);
    }
    void PresentIfDue(TFrames::TClock::time_point Now);

private:
    // An image of the window's size in the server's pixel layout, in memory shared with the
    // server where it can, and what is still to come back about the last puts of it.
    struct TFrame {
        XImage* Image = nullptr;
        XShmSegmentInfo Segment{};
        std::vector<std::uint8_t> Own; // without shared memory
        std::size_t Capacity = 0;
        bool Pending = false; // the server has not yet said it has read the last frame's puts
        int Refused = 0;      // requests the server had refused before the last of them
    };

    void Present(bool Whole);
    // An image of the window's size, no longer read by the server; false when none can be had.
    bool Ready();
    void ReleaseImage();
    void DetachSegment();
    // Last: the frame's last put, the one whose completion the next frame waits for.
    void Put(const TRect& Rect, bool Last);
    void Visible(bool Now);

    const TX11Screen m_screen;
    TForm& m_form;
    TPaintBox& m_paintBox;
    Window m_window = 0;
    Colormap m_colormap = 0;
    GC m_gc = nullptr;
    Atom m_protocols = 0, m_delete = 0;
    int m_scale = 1;
    int m_width = 0, m_height = 0; // the window's, in screen pixels
    std::pair<int, int> m_size;    // as the server last said
    bool m_whole = false;          // all of it is to be shown
    bool m_mapped = false, m_obscured = false, m_destroyed = false;
    TFrame m_frame;
    // A copy of what changed, taken under the drawing lock, where the window's pixels are not
    // the paint box's own layout and size: turning it into them happens without the lock.
    std::vector<std::uint32_t> m_stage;
    TFrames m_frames;
};

} // namespace platform
