#include "Thread.h"

#include "platform/os/Say.h"
#include "platform/os/StopSignals.h"

#include <cstdlib>
#include <string>

namespace platform {

void TThread::TRelease::operator()(TThread* Thread) const {
    // Deleting it now would destroy its parts under a running Execute: the program ends
    // instead, before any of them is gone.
    if (Thread->m_state == TState::Running) {
        Say("a thread was destroyed before anyone waited for it");
        std::abort();
    }
    delete Thread;
}

void TThread::Terminate() {
    if (m_state == TState::Waited)
        throw std::logic_error("Terminate on a thread that was already waited for");
    m_terminated.store(true, std::memory_order_release);
}

void TThread::Start() {
    // Stop signals are for the main thread, which runs the message loop.
    const TStopSignals::TKeptFromNewThreads ForTheLoop;
    m_thread = std::thread(&TThread::Run, this);
    // Only once the thread exists: one that could not be started stays Created, and its holder
    // may let it go.
    m_state = TState::Running;
}

void TThread::Run() noexcept {
    m_runner = std::this_thread::get_id();
    // An exception must not escape a std::thread: that would end the whole program. It ends
    // this thread alone, and is said, for nothing else would ever hear of it.
    try {
        Execute();
    } catch (const std::exception& E) {
        Say(std::string("a thread stopped on an error: ") + E.what());
    } catch (...) {
        Say("a thread stopped on an error");
    }
}

void TThread::WaitFor() {
    if (m_runner.load() == std::this_thread::get_id())
        throw std::logic_error("a thread cannot wait for itself");
    if (m_state == TState::Waited)
        throw std::logic_error("WaitFor on a thread that was already waited for");
    m_thread.join();
    m_state = TState::Waited;
}

} // namespace platform
