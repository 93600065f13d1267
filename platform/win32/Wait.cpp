#include "platform/os/Wait.h"

#include <windows.h>

namespace platform {

std::optional<unsigned> WaitForAny(TWaitHandle, bool WithDisplay,
                                   std::span<const TWaitHandle> Raised, int Timeout) {
    // Raised first, then the messages: Win32 names the first handle that is set, and a stop
    // signal or the balls' wake-up must not wait behind a stream of messages.
    const DWORD Woke = MsgWaitForMultipleObjectsEx(
        DWORD(Raised.size()), Raised.data(), Timeout < 0 ? INFINITE : DWORD(Timeout),
        WithDisplay ? QS_ALLINPUT : 0, MWMO_INPUTAVAILABLE);
    if (Woke == WAIT_FAILED)
        return std::nullopt;
    if (Woke >= WAIT_OBJECT_0 && Woke < WAIT_OBJECT_0 + Raised.size())
        return 1u << (Woke - WAIT_OBJECT_0);
    return 0u;
}

} // namespace platform
