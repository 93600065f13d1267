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

// The process's cgroup in /proc/self/cgroup, and each of its parents up to the root "/", the
// cgroup itself first: in cgroup v2's hierarchy ("0::/user.slice/..."), or, given a
// Controller, in the cgroup v1 hierarchy that holds that controller ("4:memory:/docker/...").
// Nothing where the process is in no such hierarchy.
std::vector<std::string> CgroupAndParents(std::string_view ProcSelfCgroup,
                                          std::string_view Controller = {});

// What one cgroup leaves its processes, in bytes, from the text of its limit, its use and its
// statistics (cgroup v2's memory.max, memory.current and memory.stat; v1's
// memory.limit_in_bytes, memory.usage_in_bytes and memory.stat): the limit less the use, the
// file cache it can drop (active_file, inactive_file, or v1's total_ of them, which counts
// its children as its use does) not counted as used. Nothing where it sets no limit ("max"),
// or its files say nothing readable.
std::optional<std::uint64_t> CgroupRoom(std::string_view Max, std::string_view Current,
                                        std::string_view Stat);

} // namespace platform
