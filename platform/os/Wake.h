#pragma once

// A wake-up for the message loop: raised by a drawing thread (or a stop signal's handler)
// without blocking and without going through the display, and waited on by the loop beside
// the display's own events. Each system has its own: an eventfd that poll waits on, a Win32
// event that MsgWaitForMultipleObjects waits on.

namespace platform {

#ifdef _WIN32
using TWaitHandle = void*; // a Win32 HANDLE
inline constexpr TWaitHandle kNoHandle = nullptr;
#else
using TWaitHandle = int; // a descriptor, readable once raised
inline constexpr TWaitHandle kNoHandle = -1;
#endif

class TWake {
public:
    // Throws Exception when the system has none to give.
    TWake();
    TWake(const TWake&) = delete;
    TWake& operator=(const TWake&) = delete;
    ~TWake();

    // From any thread, with any lock held.
    void Raise();
    // By the loop, once woken for it.
    void Clear();
    TWaitHandle Handle() const { return m_handle; }

private:
    TWaitHandle m_handle;
};

} // namespace platform
