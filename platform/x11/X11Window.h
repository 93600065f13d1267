#pragma once

// The X window that shows the main form, and the images it is presented through; the visual
// and the icons, which the box takes as the window does. Used by the X11 edge only.

#include "platform/window/Edge.h"
#include "platform/window/FrameMemory.h"
#include "platform/window/Placement.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace platform {

// How the window is to be made: the screen, its visual and what the server shares.
struct TX11Screen {
    Display* Connection = nullptr;
    int Number = 0;
    Visual* X11Visual = nullptr;
    int Depth = 0;
    TPixelFormat Format;
    int Scale = 1;                  // screen pixels a side to each of a form's pixels, at most
    std::vector<TMonitor> Monitors; // that show the screen, the primary one first; or none
    bool Shm = false;               // the server has shown it reads memory shared with it
    const int* Refused = nullptr;   // requests the server has refused so far
    int ShmDone = -1;               // the type of the event that says it has read an image
};

// Chooses the visual on X's default screen that windows are made with, and its pixel layout,
// into Screen's number, visual, depth and format; false where the screen has none the balls can
// be drawn on.
bool ChooseDrawable(Display* X, TX11Screen& Screen);

// Offers Native's icon at every size the window manager and the task bar may take, each its
// width, its height and its pixels as 0xAARRGGBB, in the longs of a 32-bit property
// (_NET_WM_ICON).
void SetIcons(Display* Connection, Window Native, const std::vector<TImage>& Icons);

class TX11Window : public TEdgeWindow {
public:
    // Makes the window at the form's place and size, not yet mapped; throws Exception.
    TX11Window(const TX11Screen& OnScreen, TForm& Form, const std::vector<TImage>& Icons);
    ~TX11Window() override;

    TWindowSize Size() const override { return m_made; }
    void Show() override;
    void Dispatch(const TSink& Sink) override;
    TFrameBuffer* Buffer(int Width, int Height) override;
    void Put(std::span<const TRect> Rects) override;
    bool Flush() override;

private:
    // Turns one of the server's events into the core's; the image's completion is the
    // window's own business.
    void Handle(const XEvent& Event, const TSink& Sink);
    // The server's word that it has read an image.
    void Completed(const XEvent& Event);
    // Until the server has read the last frame's image, or refused it.
    void AwaitImage();
    // The image remade at Width x Height; throws std::bad_alloc when there is no memory for it.
    void Remake(int Width, int Height);
    // False when the segment cannot be made as large or attached, with nothing left of it.
    bool MakeSharedImage(int Width, int Height);
    bool AttachSegment(std::size_t Bytes);
    void DetachSegment();
    void ReleaseImage();

    const TX11Screen m_screen;
    bool m_shm; // through shared memory, until a segment could not be had
    Window m_window = 0;
    Colormap m_colormap = 0;
    GC m_gc = nullptr;
    Atom m_protocols = 0, m_delete = 0;
    TWindowSize m_made;
    bool m_mapped = false, m_obscured = false, m_destroyed = false;
    // An image of the window's size in the server's pixel layout, in memory shared with the
    // server where it can, and what is still to come back about the last puts of it.
    XImage* m_image = nullptr;
    XShmSegmentInfo m_segment{};
    std::size_t m_capacity = 0; // of the segment
    TFrameMemory m_own;         // without shared memory
    TFrameBuffer m_buffer;
    bool m_pending = false; // the server has not yet said it has read the last frame's puts
    int m_refused = 0;      // requests the server had refused before the last of them
};

} // namespace platform
