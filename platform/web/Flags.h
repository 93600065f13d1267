#pragma once

// The page's wake-ups: a browser has no descriptors to poll. Each wake-up is a flag, raised by
// any thread (a ball, the browser's own thread with what the page says) and waited on by the
// message loop, which runs on a thread of its own and may block there.

#include <cstdint>

namespace platform::web {

// A flag not raised yet; throws Exception when all are in use.
int NewFlag();
void FreeFlag(int Flag);

// From any thread, with any lock held: the lock taken here is held for nothing else.
void Raise(int Flag);
// Lowers it; whether it was raised.
bool Lower(int Flag);
bool Raised(int Flag);

// Sleeps until one of the flags in Mask (bit 1 << flag) is raised, or Timeout milliseconds have
// passed (-1: no limit); returns those of Mask that are raised.
std::uint32_t WaitForFlags(std::uint32_t Mask, int Timeout);

} // namespace platform::web
