#pragma once

#include <atomic>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

enum TThreadPriority {
    // The scheduling the process itself runs with; a new thread inherits it.
    tpNormal,
};

class TThreadHolder;
template <class T> class TThreadPtr;

// A thread of its own that runs Execute. Make one with NewThread, which starts it once its
// construction is complete, so Execute never sees a half-built object, and hands it to one
// holder, a TThreadPtr.
//
// Its life, with the calls allowed in each state:
//   Created  - constructed, its thread not yet started; NewThread starts it at once, or
//              releases it when it cannot.
//   Running  - Execute is under way or about to be; Terminate, WaitFor.
//   Finished - Execute has returned; Terminate (to no effect), WaitFor, which returns at once.
//   Waited   - WaitFor has returned; nothing but its release. A thread marked FreeOnTerminate
//              is released as the last step of that WaitFor, which empties its holder; any
//              other goes with its holder.
// Waiting for a thread twice or from inside itself, asking a waited-for thread to stop, and
// any call through an empty holder throw std::logic_error; a holder that lets go of a thread
// that has not been waited for aborts the program with a message, before any part of the
// thread is destroyed under the running Execute. An exception that ends Execute ends this
// thread alone, and is said on standard error in one line.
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
    // Blocks until Execute has returned.
    void WaitFor();

protected:
    TThread() = default;
    // Only its holder and WaitFor release a thread: they check its state first.
    virtual ~TThread();
    virtual void Execute() = 0;

private:
    enum class TState { Created, Running, Finished, Waited };

    friend class TThreadHolder;
    template <class T, class... A> friend TThreadPtr<T> NewThread(A&&... Args);
    void Start();
    void Run() noexcept;
    // Destroys a thread that is not running, and aborts for one that may be.
    void Release();

    std::atomic<TState> m_state{TState::Created};
    std::atomic<bool> m_terminated{false};
    // Set by the thread itself: m_thread is still being assigned when the thread starts.
    std::atomic<std::thread::id> m_runner{};
    bool m_freeOnTerminate = false;
    // The one that holds it, emptied when WaitFor releases it.
    TThreadHolder* m_holder = nullptr;
    std::thread m_thread;
};

// What TThreadPtr is, whatever the thread's class: the one owner of a thread, which moves but
// is never copied.
class TThreadHolder {
public:
    TThreadHolder(const TThreadHolder&) = delete;
    TThreadHolder& operator=(const TThreadHolder&) = delete;

    // Whether it holds a thread: false once a wait has released it, or after a move.
    explicit operator bool() const { return m_thread != nullptr; }
    // Lets go of the thread: it is released, and the program aborts if it was not waited for.
    void Reset();

protected:
    TThreadHolder() = default;
    TThreadHolder(TThread* Thread);
    TThreadHolder(TThreadHolder&& Other) noexcept;
    TThreadHolder& operator=(TThreadHolder&& Other) noexcept;
    ~TThreadHolder() { Reset(); }

    // The thread held; throws std::logic_error when there is none.
    TThread& Held() const;
    TThread* Get() const { return m_thread; }

private:
    friend class TThread;
    void Take(TThreadHolder& Other) noexcept;

    TThread* m_thread = nullptr;
};

// The owner of a thread of class T that NewThread made.
template <class T> class TThreadPtr : public TThreadHolder {
public:
    TThreadPtr() = default;
    // Takes the thread of a holder of a derived class, as any owning pointer does.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TThreadPtr(TThreadPtr<U>&& Other) noexcept : TThreadHolder(std::move(Other)) {}

    T* operator->() const { return &static_cast<T&>(Held()); }
    T& operator*() const { return static_cast<T&>(Held()); }
    // The thread, or nullptr when none is held: for looking, not for keeping.
    T* Get() const { return static_cast<T*>(TThreadHolder::Get()); }

private:
    template <class U, class... A> friend TThreadPtr<U> NewThread(A&&... Args);
    explicit TThreadPtr(T* Thread) : TThreadHolder(Thread) {}
};

// Constructs a T and starts its thread; the holder keeps it until a wait releases it.
template <class T, class... A> [[nodiscard]] TThreadPtr<T> NewThread(A&&... Args) {
    TThreadPtr<T> Thread(new T(std::forward<A>(Args)...));
    Thread->Start();
    return Thread;
}

// The worker's pause: Win32's Sleep on Windows, the standard library's elsewhere.
void Sleep(unsigned Milliseconds);

} // namespace platform
