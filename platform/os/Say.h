#pragma once

// The program's one line to its user on standard error, "pelotas: " and What. Written at once
// where it can be, else given up after a quarter of a second: a terminal held with Ctrl+S, or
// a pipe no one reads, must not keep the program from ending.

#include <string_view>

namespace platform {

void Say(std::string_view What);

} // namespace platform
