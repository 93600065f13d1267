/*
 * Turns handles, which are flag numbers here, into a mask to sleep on, and the flags raised into
 * bits by position in Raised.
 */
#include "platform/os/Wait.h"

#include "Flags.h"

namespace platform {

std::optional<unsigned> WaitForAny(TWaitHandle Display, bool WithDisplay,
                                   std::span<const TWaitHandle> Raised, int Timeout) {
    std::uint32_t Mask = WithDisplay && Display >= 0 ? std::uint32_t(1) << Display : 0;
    for (const TWaitHandle Flag : Raised)
        Mask |= std::uint32_t(1) << Flag;
    const std::uint32_t Up = web::WaitForFlags(Mask, Timeout);
    // With Raised {4, 7} and flag 7 up, this becomes 2; a timeout leaves 0.
    unsigned Woke = 0;
    for (std::size_t I = 0; I < Raised.size(); ++I)
        if (Up & (std::uint32_t(1) << Raised[I]))
            Woke |= 1u << I;
    return Woke;
}

} // namespace platform
