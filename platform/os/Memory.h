#pragma once

// How much more memory the program may fill before the system refuses it or ends it for want
// of it. Each system has its own (platform/linux, platform/win32).

#include <cstdint>
#include <optional>

namespace platform {

// Bytes the process may still fill, at this moment: the least of what the system as a whole
// has left and what any limit it runs under (a memory cgroup) leaves it. Nothing where the
// system does not say.
std::optional<std::uint64_t> MemoryLeft();

} // namespace platform
