#include "Thread.h"

#include "platform/os/Say.h"
#include "platform/os/StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

[[noreturn]] void Abort(const char* Why) {
    std::fprintf(stderr, "pelotas: %s\n", Why);
    std::abort();
}

} // namespace

TThread::~TThread() {
    // Release has checked already; this catches a thread destroyed some other way.
    if (m_thread.joinable())
        Abort("a thread was destroyed before anyone waited for it");
}

void TThread::Release() {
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
    // one is still Created, and its holder may release it.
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
    // An exception must not escape a std::thread: that would end the whole program. It ends
    // this thread alone, and is said, for nothing else would ever hear of it.
    try {
        Execute();
    } catch (const std::exception& E) {
        Say(std::string("a thread stopped on an error: ") + E.what());
    } catch (...) {
        Say("a thread stopped on an error");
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
    if (!m_freeOnTerminate)
        return;
    if (m_holder)
        m_holder->m_thread = nullptr;
    delete this;
}

TThreadHolder::TThreadHolder(TThread* Thread) : m_thread(Thread) {
    m_thread->m_holder = this;
}

TThreadHolder::TThreadHolder(TThreadHolder&& Other) noexcept {
    Take(Other);
}

TThreadHolder& TThreadHolder::operator=(TThreadHolder&& Other) noexcept {
    if (this != &Other) {
        Reset();
        Take(Other);
    }
    return *this;
}

void TThreadHolder::Take(TThreadHolder& Other) noexcept {
    m_thread = std::exchange(Other.m_thread, nullptr);
    if (m_thread)
        m_thread->m_holder = this;
}

void TThreadHolder::Reset() {
    if (TThread* const Thread = std::exchange(m_thread, nullptr)) {
        Thread->m_holder = nullptr;
        Thread->Release();
    }
}

TThread& TThreadHolder::Held() const {
    if (!m_thread)
        throw std::logic_error("a thread used through an empty holder: its wait has released it");
    return *m_thread;
}

} // namespace platform
