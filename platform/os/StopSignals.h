#pragma once

// SIGINT and SIGTERM (on Windows a console's Ctrl+C, Ctrl+Break and close) ask the program to
// stop as a close does. Each raises a wake-up, for the message loop to wake on and end; the first
// also starts a deadline for the orderly stop that follows. The stop waits on the display only,
// never on the balls: if it has not finished when the deadline comes, the display does not answer,
// and the program says so, on standard error as the program was started with it, and leaves with
// status 1. The deadline counts only the time the program waits: not the time the main thread
// works on its own (TBusy), nor the time the program is stopped (SIGSTOP, Ctrl+Z). A signal the
// program was started to ignore (a job in a script's background) stays ignored; every other one
// after the first still counts.
//
// The handlers stay in place from then on, also once this object has gone at the end of the
// program's orderly stop. One at a time in a process.

#include "Wake.h"

#include <chrono>
#include <string>
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <signal.h>
#endif

namespace platform {

class TStopSignals {
public:
    // Late: what is said on standard error when the deadline passes. Throws Exception when
    // the wake-up or the timer cannot be made.
    TStopSignals(std::chrono::milliseconds Deadline, std::string Late);
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    ~TStopSignals();

    // The display's connection, for the deadline to tell a display that has stopped answering
    // from one at the end of a slow link that answers late: the deadline runs from the last
    // thing the display sent, where its connection says when that was (TCP does). kNoHandle
    // once it is closed.
    void WatchDisplay(TWaitHandle Connection);

    // Raised once a stop signal has come.
    TWaitHandle Descriptor() const { return m_wake; }
    // Whether one has come since the last call.
    bool Take();

    // While a box waits for its OK (the program has already failed and said why), a stop
    // signal ends the process at once with status 1, and a process forked meanwhile to show
    // the box dies with it and is waited for: none is left behind, not even for init to reap.
    class TModal {
    public:
        TModal();
        TModal(const TModal&) = delete;
        TModal& operator=(const TModal&) = delete;
        ~TModal();
    };

    // While one is held, the main thread works on its own (lays out a frame, say) and does not
    // wait on the display: the deadline does not run meanwhile, and a stop is taken at the
    // loop's next turn. Only the main thread holds one.
    class TBusy {
    public:
        TBusy();
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;
        ~TBusy();
    };

    // While one is held, a thread started leaves the stop signals to the main thread, which
    // runs the message loop: they wake the loop rather than a thread that sleeps. (On Windows
    // they come on a thread of their own, and in a page there are none: this does nothing.)
    class TKeptFromNewThreads {
    public:
        TKeptFromNewThreads();
        TKeptFromNewThreads(const TKeptFromNewThreads&) = delete;
        TKeptFromNewThreads& operator=(const TKeptFromNewThreads&) = delete;
        ~TKeptFromNewThreads();

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    private:
        sigset_t m_previous;
#endif
    };

private:
    TWaitHandle m_wake{};
    std::string m_late;
};

} // namespace platform
