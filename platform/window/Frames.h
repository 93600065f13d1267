#pragma once

// When a window presents its paint box. What changed is shown once a refresh of the display at
// most: the balls step a hundred times a second each, a screen shows sixty frames. The first
// drawing after a quiet spell raises the wake-up, and the message loop
// wakes for it; then, while drawing goes on, the loop presents once a frame period without
// being woken, until a frame finds nothing new. Nothing is presented while the window is
// hidden or wholly covered, and nothing wakes the loop then.

#include "platform/os/Wake.h"

#include <chrono>

namespace platform {

class TPaintBox;

class TFrames {
public:
    using TClock = std::chrono::steady_clock;

    // Listens to the paint box's drawing until destroyed. Throws Exception when the wake-up
    // cannot be made.
    TFrames(TPaintBox& PaintBox, std::chrono::milliseconds Period);
    TFrames(const TFrames&) = delete;
    TFrames& operator=(const TFrames&) = delete;
    ~TFrames();

    TWaitHandle WakeDescriptor() const { return m_wake.Handle(); }
    // What the loop tells it. OnWake: the wake-up was raised; OnShow: the window is shown
    // again, or for the first time, and a frame is due at once; OnHide: the window is hidden
    // or wholly covered.
    void OnWake();
    void OnShow();
    void OnHide();

    // How long the loop may sleep before a frame is due; -1 while none is.
    int MillisecondsToFrame(TClock::time_point Now) const;
    // Whether a frame is due; if so, the next one is a period later, and the frame's present
    // says what it found with Took.
    bool Due(TClock::time_point Now);
    // What a frame's present took from the paint box: whether anything had changed. With the
    // drawing lock held, as the present holds it to take what changed.
    void Took(bool Changed);

private:
    TPaintBox& m_paintBox;
    const TClock::duration m_period;
    TClock::time_point m_next{};
    bool m_wanted = false; // a frame is due at m_next
    bool m_hidden = true;  // not shown yet, or hidden or wholly covered since
    // The loop comes by once a frame anyway, so drawing need not wake it; also while hidden,
    // when nothing is presented. Read and written under the drawing lock.
    bool m_running = true;
    TWake m_wake;
};

} // namespace platform
