#include "Frames.h"

#include "Exception.h"
#include "PaintBox.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

TFrames::TFrames(TPaintBox& PaintBox, std::chrono::milliseconds Period)
    : m_paintBox(PaintBox), m_period(std::max(Period, std::chrono::milliseconds(1))),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wake < 0)
        throw Exception(std::string("cannot make the window: ") + std::strerror(errno));
    std::scoped_lock Lock(m_paintBox.Canvas);
    m_paintBox.Surface().SetDamageListener([this] {
        // Runs on a drawing thread, with the drawing lock held; a write to an eventfd neither
        // blocks nor goes through the display.
        if (m_running)
            return;
        const std::uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = write(m_wake, &One, sizeof One);
    });
}

TFrames::~TFrames() {
    {
        std::scoped_lock Lock(m_paintBox.Canvas);
        m_paintBox.Surface().SetDamageListener({});
    }
    close(m_wake);
}

void TFrames::OnWake() {
    std::uint64_t Count = 0;
    [[maybe_unused]] const ssize_t Read = read(m_wake, &Count, sizeof Count);
    m_wanted = true;
}

void TFrames::OnShow() {
    m_wanted = true;
    m_next = {};
}

void TFrames::OnHide() {
    std::scoped_lock Lock(m_paintBox.Canvas);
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
