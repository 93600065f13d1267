#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace platform {

enum TThreadPriority {
    // The scheduling the process itself runs with; a new thread inherits it.
    tpNormal,
};

// A thread of its own that runs Execute. Make one with NewThread, which starts it once its
// construction is complete, so Execute never sees a half-built object.
//
// Its life, with the calls allowed in each state:
//   Running  - Execute is under way or about to be; Terminate, WaitFor.
//   Finished - Execute has returned; WaitFor returns at once.
//   Waited   - WaitFor has returned. A thread marked FreeOnTerminate is released as the last
//              step of that WaitFor and must not be touched again; any other is released by
//              its holder with Free.
// Waiting for a thread twice or from inside itself, and asking a waited-for thread to stop,
// throw std::logic_error; freeing one that has not been waited for aborts the program with a
// message, before any part of it is destroyed under the running Execute.
class TThread {
public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Free();

    // tpNormal, the only priority there is, is what a new thread inherits: nothing to change.
    void SetPriority(TThreadPriority) {}
    void SetFreeOnTerminate(bool Value) { m_freeOnTerminate = Value; }

    // Asks Execute to stop; it sees the request the next time it reads Terminated().
    void Terminate();
    bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }
    // Blocks until Execute has returned.
    void WaitFor();

    // The exception that ended Execute, if one did.
    std::exception_ptr FatalException() const { return m_fatalException; }

protected:
    TThread() = default;
    // Only Free and WaitFor release a thread: they check its state first.
    virtual ~TThread();
    virtual void Execute() = 0;

private:
    enum class TState { Created, Running, Finished, Waited };

    template <class T, class... A> friend T* NewThread(A&&... Args);
    void Start();
    void Run() noexcept;

    std::atomic<TState> m_state{TState::Created};
    std::atomic<bool> m_terminated{false};
    // Set by the thread itself: m_thread is still being assigned when the thread starts.
    std::atomic<std::thread::id> m_runner{};
    bool m_freeOnTerminate = false;
    std::exception_ptr m_fatalException;
    std::thread m_thread;
};

// Constructs a T and starts its thread. The holder keeps the pointer until its WaitFor returns.
template <class T, class... A> T* NewThread(A&&... Args) {
    T* Thread = new T(std::forward<A>(Args)...);
    try {
        Thread->Start();
    } catch (...) {
        Thread->Free();
        throw;
    }
    return Thread;
}

// The worker's pause: Win32's Sleep on Windows, the standard library's elsewhere.
void Sleep(unsigned Milliseconds);

} // namespace platform
