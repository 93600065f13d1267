#pragma once

// What the program asks of the operating system besides its window, its wake-ups and its stop
// signals. Each system has its own (platform/linux, platform/win32).

#include <string>

namespace platform {

// The name the program was started by, for its messages: "pelotas".
std::string ProgramName();

// Readies the process before the display opens, so that nothing the program writes to its
// user can end it or go astray. Throws Exception.
void PrepareProcess();

// What the system says went wrong in the call that just failed on this thread, in one line.
std::string LastSystemError();

} // namespace platform
