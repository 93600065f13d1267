/*
 * Puts the display and at most three wake-ups into one poll and reports the readable wake-ups as
 * bits.
 */
#include "platform/os/Wait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace platform {

std::optional<unsigned> WaitForAny(TWaitHandle Display, bool WithDisplay,
                                   std::span<const TWaitHandle> Raised, int Timeout) {
    // poll passes over a negative descriptor, so slot 0 stays the display's even when it is not
    // waited on.
    pollfd Waits[4] = {{WithDisplay ? Display : -1, POLLIN, 0}};
    const std::size_t Count = std::min(Raised.size(), std::size(Waits) - 1);
    for (std::size_t I = 0; I < Count; ++I)
        Waits[I + 1] = {Raised[I], POLLIN, 0};
    if (poll(Waits, nfds_t(Count + 1), Timeout) < 0)
        return errno == EINTR ? std::optional<unsigned>(0) : std::nullopt;
    unsigned Woke = 0;
    for (std::size_t I = 0; I < Count; ++I)
        if (Waits[I + 1].revents & POLLIN)
            Woke |= 1u << I;
    return Woke;
}

} // namespace platform
