/*
 * Keeps up to 32 wake-ups as bits of two words, Used and Up, under one mutex. Raise sets a bit and
 * wakes the sleepers in WaitForFlags, which returns the raised bits without clearing them. Until
 * Lower or FreeFlag clears a bit, further waits on it return at once.
 */
#include "Flags.h"

#include "platform/framework/Exception.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::web {

namespace {

// Few are ever made: the stop signals', the frames', the page's and a box's.
constexpr int kFlags = 32;

struct TFlags {
    std::mutex Lock;
    std::condition_variable Changed;
    std::uint32_t Used = 0;
    std::uint32_t Up = 0;
};

TFlags& Flags() {
    // Never destroyed: the browser's thread may still raise one as the program ends.
    static TFlags* const All = new TFlags;
    return *All;
}

// Flag 5 gives 0x20; one out of range, such as -1, gives 0, so that setting or clearing it changes
// nothing.
std::uint32_t Bit(int Flag) {
    return Flag >= 0 && Flag < kFlags ? std::uint32_t(1) << Flag : 0;
}

} // namespace

int NewFlag() {
    TFlags& F = Flags();
    std::scoped_lock Hold(F.Lock);
    for (int Flag = 0; Flag < kFlags; ++Flag)
        if (!(F.Used & Bit(Flag))) {
            F.Used |= Bit(Flag);
            // A Raise that came after FreeFlag may have left the bit up.
            F.Up &= ~Bit(Flag);
            return Flag;
        }
    throw Exception("cannot make the message loop's wake-up: all are in use");
}

void FreeFlag(int Flag) {
    TFlags& F = Flags();
    std::scoped_lock Hold(F.Lock);
    F.Used &= ~Bit(Flag);
    F.Up &= ~Bit(Flag);
}

void Raise(int Flag) {
    TFlags& F = Flags();
    {
        std::scoped_lock Hold(F.Lock);
        F.Up |= Bit(Flag);
    }
    // Sleepers with different masks share this condition variable, so waking just one could miss
    // the right one.
    F.Changed.notify_all();
}

bool Lower(int Flag) {
    TFlags& F = Flags();
    std::scoped_lock Hold(F.Lock);
    const bool Was = F.Up & Bit(Flag);
    F.Up &= ~Bit(Flag);
    return Was;
}

bool Raised(int Flag) {
    TFlags& F = Flags();
    std::scoped_lock Hold(F.Lock);
    return F.Up & Bit(Flag);
}

std::uint32_t WaitForFlags(std::uint32_t Mask, int Timeout) {
    TFlags& F = Flags();
    std::unique_lock Hold(F.Lock);
    const auto Any = [&] { return (F.Up & Mask) != 0; };
    if (Timeout < 0)
        F.Changed.wait(Hold, Any);
    else
        F.Changed.wait_for(Hold, std::chrono::milliseconds(Timeout), Any);
    return F.Up & Mask;
}

} // namespace platform::web
