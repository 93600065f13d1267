#include "Frames.h"

#include "platform/framework/PaintBox.h"

#include <algorithm>
#include <mutex>

namespace platform {

TFrames::TFrames(TPaintBox& PaintBox, std::chrono::milliseconds Period)
    : m_paintBox(PaintBox), m_period(std::max(Period, std::chrono::milliseconds(1))) {
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener([this] {
        // Runs on a drawing thread, with the drawing lock held; raising the wake-up neither
        // blocks nor goes through the display.
        if (!m_running)
            m_wake.Raise();
    });
}

TFrames::~TFrames() {
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener({});
}

void TFrames::OnWake() {
    m_wake.Clear();
    // Raised before the window was hidden and read after: nothing to show until it is shown.
    if (!m_hidden)
        m_wanted = true;
}

void TFrames::OnShow() {
    m_hidden = false;
    m_wanted = true;
    m_next = {};
}

void TFrames::OnHide() {
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_hidden = true;
    m_running = true;
    m_wanted = false;
}

int TFrames::MillisecondsToFrame(TClock::time_point Now) const {
    if (!m_wanted)
        return -1;
    if (Now >= m_next)
        return 0;
    // Rounded up: a loop woken a little early would only sleep again.
    return int(std::chrono::ceil<std::chrono::milliseconds>(m_next - Now).count());
}

bool TFrames::Due(TClock::time_point Now) {
    if (!m_wanted || Now < m_next)
        return false;
    m_next = Now + m_period;
    return true;
}

void TFrames::Took(bool Changed) {
    // Another frame after this one, or asleep until drawing wakes the loop.
    m_running = Changed;
    m_wanted = Changed;
}

} // namespace platform
