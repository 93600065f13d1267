#pragma once

// What Linux says of its memory, in the words of its files: read by MemoryLeft (Memory.cpp),
// each a function of a file's text alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// MemAvailable of /proc/meminfo, in bytes: what can be had without swapping, the page cache
// that can be dropped included. Nothing where the text does not hold it.
std::optional<std::uint64_t> AvailableInMeminfo(std::string_view Meminfo);

// The process's cgroup v2 path in /proc/self/cgroup ("0::/user.slice/..."), and each of its
// parents up to the root "/", the cgroup itself first; nothing under cgroup v1 alone.
std::vector<std::string> CgroupAndParents(std::string_view ProcSelfCgroup);

// What one cgroup leaves its processes, in bytes, from the text of its memory.max,
// memory.current and memory.stat: its limit less what it uses, the file cache it can drop
// (active_file, inactive_file) not counted as used. Nothing where it sets no limit ("max"), or
// its files say nothing readable.
std::optional<std::uint64_t> CgroupRoom(std::string_view Max, std::string_view Current,
                                        std::string_view Stat);

} // namespace platform
