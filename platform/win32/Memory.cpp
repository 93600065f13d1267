#include "platform/os/Memory.h"

#include <windows.h>

#include <algorithm>

namespace platform {

std::optional<std::uint64_t> MemoryLeft() {
    // Windows ends no program for want of memory: it refuses the allocation once the commit
    // limit is reached (ullAvailPageFile), or the address space is full (ullAvailVirtual).
    MEMORYSTATUSEX Status{};
    Status.dwLength = sizeof Status;
    if (!GlobalMemoryStatusEx(&Status))
        return std::nullopt;
    return std::min<std::uint64_t>(Status.ullAvailPageFile, Status.ullAvailVirtual);
}

} // namespace platform
