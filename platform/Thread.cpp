#include "Thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace platform {

TThread::~TThread() {
    if (m_thread.joinable()) {
        // Letting std::thread terminate the program would say nothing about why.
        std::fputs("pelotas: a thread was destroyed before anyone waited for it\n", stderr);
        std::abort();
    }
}

void TThread::Start() {
    // The priority is applied here, before the thread exists: tpNormal is what it inherits.
    m_state = TState::Running;
    m_thread = std::thread(&TThread::Run, this);
}

void TThread::Run() noexcept {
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
    if (m_thread.get_id() == std::this_thread::get_id())
        throw std::logic_error("a thread cannot wait for itself");
    m_thread.join();
    m_state = TState::Waited;
    if (m_freeOnTerminate)
        delete this;
}

void Sleep(unsigned Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

} // namespace platform
