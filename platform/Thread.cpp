#include "Thread.h"

#include "StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace platform {

namespace {

[[noreturn]] void Abort(const char* Why) {
    std::fprintf(stderr, "pelotas: %s\n", Why);
    std::abort();
}

} // namespace

TThread::~TThread() {
    // Free has checked already; this catches a thread released some other way.
    if (m_thread.joinable())
        Abort("a thread was destroyed before anyone waited for it");
}

void TThread::Free() {
    if (m_state == TState::Running || m_state == TState::Finished)
        Abort("a thread was destroyed before anyone waited for it");
    delete this;
}

void TThread::Terminate() {
    if (m_state == TState::Waited)
        throw std::logic_error("Terminate on a thread that was already waited for");
    m_terminated.store(true, std::memory_order_release);
}

void TThread::Start() {
    // Running from the moment the thread exists, and not before: when it cannot be made, this
    // one is still Created, and its holder may release it with Free.
    m_state = TState::Running;
    // Stop signals are for the main thread, which runs the message loop.
    const TStopSignals::TKeptFromNewThreads ForTheLoop;
    try {
        m_thread = std::thread(&TThread::Run, this);
    } catch (...) {
        m_state = TState::Created;
        throw;
    }
}

void TThread::Run() noexcept {
    m_runner = std::this_thread::get_id();
    try {
        Execute();
    } catch (...) {
        // An exception must not escape a std::thread: that would end the whole program.
        m_fatalException = std::current_exception();
    }
    m_state = TState::Finished;
}

void TThread::WaitFor() {
    if (m_state == TState::Created)
        throw std::logic_error("WaitFor on a thread that was never started");
    if (m_state == TState::Waited)
        throw std::logic_error("WaitFor on a thread that was already waited for");
    if (m_runner.load() == std::this_thread::get_id())
        throw std::logic_error("a thread cannot wait for itself");
    m_thread.join();
    m_state = TState::Waited;
    if (m_freeOnTerminate)
        delete this;
}

} // namespace platform
