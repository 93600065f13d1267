#pragma once

// The message loop's one sleep: until the display has something to say, a wake-up is raised, or
// the next frame is due. Each system has its own: poll on descriptors, Win32's
// MsgWaitForMultipleObjectsEx on events and the thread's messages.

#include "Wake.h"

#include <optional>
#include <span>

namespace platform {

// Sleeps until Display has something to read (where WithDisplay; on Windows the display is the
// thread's message queue, whatever Display is), one of Raised is raised, or Timeout milliseconds
// have passed (-1: no limit). Returns which of Raised woke it, as bits 1 << index (none where a
// signal's handler cut the wait short); nullopt when the wait itself failed, LastSystemError()
// saying why.
std::optional<unsigned> WaitForAny(TWaitHandle Display, bool WithDisplay,
                                   std::span<const TWaitHandle> Raised, int Timeout);

} // namespace platform
