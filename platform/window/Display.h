#pragma once

// The window core: what the application object asks of a display, written once for every window
// system. It runs the message loop (dispatch what came, settle a burst of resizes, present if a
// frame is due, sleep on the display, the balls' wake-up and the stop signals), keeps the one
// window's pacing and visibility, and presents: it takes what changed from the paint box under
// the drawing lock, copies it out, lets go, lays it out in the display's pixels at the scale and
// hands the rectangles to the edge. The edge (Edge.h) supplies the primitives.

#include "Edge.h"
#include "FrameMemory.h"
#include "Frames.h"
#include "platform/os/Memory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class TForm;
class TPaintBox;
class TStopSignals;
struct TImage;

class TDisplay {
public:
    // Bytes the program may still fill; nothing where there is no bound.
    using TMemoryLeft = std::function<std::optional<std::uint64_t>()>;

    // MemoryLeft is asked before a window's frames are made larger.
    explicit TDisplay(std::unique_ptr<TEdge> Edge, TMemoryLeft MemoryLeft = platform::MemoryLeft);
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;
    ~TDisplay();

    // Makes the window that shows Form, not yet mapped. A program has one window: its main
    // form's. Throws Exception, also where the memory left is too little for its frames.
    void AddWindow(TForm& Form, const std::vector<TImage>& Icons);

    // Maps the window, then runs the message loop until the window is closed, another program
    // destroys it, or a stop signal comes. Throws Exception when the display fails, or when the
    // window is made larger than the memory left allows its frames.
    void Run(TStopSignals& Signals);

private:
    void OnEvent(const TWindowEvent& Event);
    void Visible(bool Now);
    // The frames of a window of Size counted as held from now on, where the memory left has
    // room for them; else throws Exception, before anything is made. A window the system
    // cannot give its frames is said in one line as the program ends, rather than filling
    // memory until the system ends the program without a word.
    void MakeRoom(const TWindowSize& Size);
    // After the events that have come: the window's last size taken, and all of it shown where
    // something asked for that. A burst of resizes is one.
    void Settle();
    void PresentIfDue(TFrames::TClock::time_point Now);
    // Whole: everything, else what changed since the last frame.
    void Present(bool Whole);
    void PresentFrame(bool Whole);
    // What a frame takes from the paint box: what changed, within the part of it shown.
    struct TTaken {
        TDamage Changed;
        TRect Shown;
    };
    // Takes what changed under the drawing lock and copies it out: into Buffer where Direct,
    // else into m_stage.
    TTaken CopyOut(const TFrameBuffer& Buffer, bool Whole, bool Direct);

    // Declared first, so that it goes last: the window is made on its connection.
    std::unique_ptr<TEdge> m_edge;
    const TMemoryLeft m_memoryLeft;
    TFrameBytes m_held;   // what the frames of the window's size take
    bool m_staged = true; // the last frame was laid out from m_stage (until known: the most)
    // The one window, once made, and the form it shows, which outlives it.
    TForm* m_form = nullptr;
    TPaintBox* m_paintBox = nullptr;
    std::unique_ptr<TEdgeWindow> m_window;
    std::optional<TFrames> m_frames;
    TWindowSize m_size;   // what the paint box follows
    TWindowSize m_said;   // what the display last said, settled after the burst
    bool m_whole = false; // all of it is to be shown
    bool m_visible = false;
    enum class TEnd { kNotYet, kClosed, kDestroyed } m_end = TEnd::kNotYet;
    // A copy of what changed, taken under the drawing lock, where the display's pixels are not
    // the paint box's own layout and size: laying it out in them happens without the lock.
    std::vector<std::uint32_t> m_stage;
};

} // namespace platform
