#include "platform/os/StopSignals.h"

#include "Text.h"
#include "platform/framework/Exception.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

// All that the console's handler reaches, which Win32 runs on a thread of its own for each
// Ctrl+C, Ctrl+Break or close of the console.
struct TShared {
    SRWLOCK Lock = SRWLOCK_INIT; // over Wake, which the handler raises and the owner closes
    HANDLE Wake = nullptr;
    std::atomic<int> Pending{0};       // stop requests not yet taken
    std::atomic<bool> Stopping{false}; // one came; the deadline runs
    std::atomic<bool> Modal{false};
    std::atomic<int> Busy{0}; // scopes of the main thread's own work now open
    HANDLE Done = nullptr;    // set once the orderly stop is over
    DWORD Deadline = 0;
    const char* Late = nullptr;
    DWORD LateSize = 0;
};

TShared Shared;

void SayLate() {
    const HANDLE Out = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Written = 0;
    if (Out && Out != INVALID_HANDLE_VALUE)
        WriteFile(Out, Shared.Late, Shared.LateSize, &Written, nullptr);
}

BOOL WINAPI StopRequested(DWORD Event) {
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (Shared.Modal.load())
        TerminateProcess(GetCurrentProcess(), 1);
    const bool First = !Shared.Stopping.exchange(true);
    ++Shared.Pending;
    AcquireSRWLockShared(&Shared.Lock);
    if (Shared.Wake)
        SetEvent(Shared.Wake);
    ReleaseSRWLockShared(&Shared.Lock);
    // The first request's own thread is the deadline: the orderly stop has this long, counted
    // in twentieths, of which those the main thread spends at work of its own do not count.
    if (!First)
        return TRUE;
    constexpr DWORD kTicks = 20;
    for (DWORD Ticks = 0; Ticks < kTicks;) {
        if (WaitForSingleObject(Shared.Done, Shared.Deadline / kTicks) != WAIT_TIMEOUT)
            return TRUE;
        if (Shared.Busy.load() == 0)
            ++Ticks;
    }
    SayLate();
    TerminateProcess(GetCurrentProcess(), 1);
    return TRUE;
}

} // namespace

TStopSignals::TStopSignals(std::chrono::milliseconds Deadline, std::string Late)
    : m_late(std::move(Late)) {
    if (!Shared.Done)
        Shared.Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!Shared.Done || !m_wake) {
        const DWORD Error = GetLastError();
        if (m_wake)
            CloseHandle(m_wake);
        throw Exception("cannot watch for stop signals: " + SystemMessage(Error));
    }
    ResetEvent(Shared.Done);
    Shared.Deadline = DWORD(Deadline.count());
    Shared.Late = m_late.data();
    Shared.LateSize = DWORD(m_late.size());
    Shared.Pending = 0;
    Shared.Stopping = false;
    Shared.Modal = false;
    AcquireSRWLockExclusive(&Shared.Lock);
    Shared.Wake = m_wake;
    ReleaseSRWLockExclusive(&Shared.Lock);
    // Stays in place, as the POSIX handlers do; adding it again changes nothing.
    static const bool Added = SetConsoleCtrlHandler(StopRequested, TRUE);
    (void)Added;
}

// A Win32 desktop is no connection that could stop answering.
void TStopSignals::WatchDisplay(TWaitHandle) {
}

TStopSignals::~TStopSignals() {
    Shared.Stopping = true; // no deadline to start any more
    AcquireSRWLockExclusive(&Shared.Lock);
    Shared.Wake = nullptr;
    ReleaseSRWLockExclusive(&Shared.Lock);
    SetEvent(Shared.Done);
    CloseHandle(m_wake);
}

bool TStopSignals::Take() {
    ResetEvent(m_wake);
    return Shared.Pending.exchange(0) > 0;
}

TStopSignals::TModal::TModal() {
    Shared.Modal = true;
    // A stop that came just before would have started the deadline, and the box would wait
    // past it: no box then.
    if (Shared.Stopping.load())
        TerminateProcess(GetCurrentProcess(), 1);
}

TStopSignals::TModal::~TModal() {
    Shared.Modal = false;
}

TStopSignals::TBusy::TBusy() {
    ++Shared.Busy;
}

TStopSignals::TBusy::~TBusy() {
    --Shared.Busy;
}

// The console's handler runs on a thread of its own: nothing to keep from new threads.
TStopSignals::TKeptFromNewThreads::TKeptFromNewThreads() = default;
TStopSignals::TKeptFromNewThreads::~TKeptFromNewThreads() = default;

} // namespace platform
