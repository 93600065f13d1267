#include "platform/os/StopSignals.h"

#include "Flags.h"

#include <atomic>
#include <emscripten/emscripten.h>

namespace platform {

namespace {

// The page's one stop signal: the user leaves it. The flag of the object that is there, or -1.
std::atomic<int> Current{-1};

} // namespace

TStopSignals::TStopSignals(std::chrono::milliseconds, std::string Late)
    : m_wake(web::NewFlag()), m_late(std::move(Late)) {
    // Nothing waits on a display that could stop answering: the page is the display.
    Current = m_wake;
}

TStopSignals::~TStopSignals() {
    Current = -1;
    web::FreeFlag(m_wake);
}

void TStopSignals::WatchDisplay(TWaitHandle) {
}

bool TStopSignals::Take() {
    return web::Lower(m_wake);
}

// No deadline runs, so nothing for the main thread's own work to hold back.
TStopSignals::TBusy::TBusy() = default;
TStopSignals::TBusy::~TBusy() = default;
TStopSignals::TModal::TModal() = default;
TStopSignals::TModal::~TModal() = default;
TStopSignals::TKeptFromNewThreads::TKeptFromNewThreads() = default;
TStopSignals::TKeptFromNewThreads::~TKeptFromNewThreads() = default;

} // namespace platform

// The page calls this as the user leaves it: the balls stop as at a close.
extern "C" EMSCRIPTEN_KEEPALIVE void pelotas_leave() {
    const int Flag = platform::Current.load();
    if (Flag >= 0)
        platform::web::Raise(Flag);
}
