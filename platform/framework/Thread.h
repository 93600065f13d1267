#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace platform {

enum TThreadPriority {
    // The scheduling the process itself runs with; a new thread inherits it.
    tpNormal,
};

template <class T> class TThreadPtr;

// A thread of its own that runs Execute. NewThread makes one and starts it once its
// construction is complete, so Execute never sees a half-built object; the TThreadPtr it
// returns is its one owner, and the wait is made through that owner.
//
// Its states, with what may be done in each:
//   Created - constructed, not started: NewThread starts it at once; one the system cannot
//             start goes with its holder.
//   Running - started, until a wait returns, whether Execute has ended or not: Terminate,
//             WaitFor.
//   Waited  - WaitFor has returned: Terminated, and letting it go, which that wait does at
//             once for a thread marked FreeOnTerminate, emptying its holder; any other goes
//             with its holder.
// Waiting twice or from inside the thread itself, Terminate after the wait, and any call
// through an empty holder throw std::logic_error. A holder that lets go of a Running thread
// aborts the program with a message, before any part of the thread is destroyed under Execute.
// An exception that ends Execute ends this thread alone, and is said on standard error.
class TThread {
public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // tpNormal, the only priority there is, is what a new thread inherits: nothing to change.
    void SetPriority(TThreadPriority) {}
    void SetFreeOnTerminate(bool Value) { m_freeOnTerminate = Value; }

    // Asks Execute to stop; it sees the request the next time it reads Terminated().
    void Terminate();
    bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }

protected:
    TThread() = default;
    // Only its holder destroys a thread, once it has seen that the thread is not running.
    virtual ~TThread() = default;
    virtual void Execute() = 0;

private:
    template <class T> friend class TThreadPtr;
    template <class T, class... A> friend TThreadPtr<T> NewThread(A&&... Args);

    enum class TState { Created, Running, Waited };

    // The holder's deleter: destroys a thread that is not running, and aborts for one that is.
    struct TRelease {
        void operator()(TThread* Thread) const;
    };
    void Start();
    void Run() noexcept;
    void WaitFor();

    std::atomic<TState> m_state{TState::Created};
    std::atomic<bool> m_terminated{false};
    // Set by the thread itself: m_thread is still being assigned when the thread starts.
    std::atomic<std::thread::id> m_runner{};
    bool m_freeOnTerminate = false;
    std::thread m_thread;
};

// The one owner of a thread of class T: it moves, as any owning pointer, but is never copied.
template <class T> class TThreadPtr {
public:
    TThreadPtr() = default;
    // Takes the thread of a holder of a derived class.
    template <std::derived_from<T> U>
    TThreadPtr(TThreadPtr<U>&& Other) noexcept : m_thread(std::move(Other.m_thread)) {}

    // Whether it holds a thread: not once a wait has released it, nor after a move.
    explicit operator bool() const { return m_thread != nullptr; }
    T* operator->() const { return &Held(); }
    // The thread, or nullptr when none is held: for looking, not for keeping.
    T* Get() const { return m_thread.get(); }

    // Blocks until Execute has returned. A thread marked FreeOnTerminate is released then, and
    // this holder is left empty.
    void WaitFor() {
        TThread& Thread = Held();
        Thread.WaitFor();
        if (Thread.m_freeOnTerminate)
            m_thread.reset();
    }
    // Lets go of the thread, which aborts the program if it was not waited for.
    void Reset() { m_thread.reset(); }

private:
    template <class U> friend class TThreadPtr;
    template <class U, class... A> friend TThreadPtr<U> NewThread(A&&... Args);
    explicit TThreadPtr(T* Thread) : m_thread(Thread) {}

    T& Held() const {
        if (!m_thread)
            throw std::logic_error("a thread used through an empty holder");
        return *m_thread;
    }

    std::unique_ptr<T, TThread::TRelease> m_thread;
};

// Constructs a T and starts its thread; a T that cannot be started goes with the holder.
template <class T, class... A> [[nodiscard]] TThreadPtr<T> NewThread(A&&... Args) {
    TThreadPtr<T> Thread(new T(std::forward<A>(Args)...));
    Thread->Start();
    return Thread;
}

// The worker's pause: Win32's Sleep on Windows, the standard library's elsewhere.
void Sleep(unsigned Milliseconds);

} // namespace platform
