// What Linux's files say of the memory left, read as the program reads them: each case a file's
// text as the kernel writes it, or as it could be met.

#include "platform/linux/MemoryText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(MemoryText, MeminfosAvailableMemoryInBytes) {
    struct TCase {
        const char* Name;
        const char* Text;
        std::optional<std::uint64_t> Bytes;
    };
    const TCase Cases[] = {
        {"as the kernel writes it",
         "MemTotal:       32780316 kB\nMemFree:         1204464 kB\nMemAvailable:   19510572 "
         "kB\nBuffers:          529492 kB\n",
         19510572ull * 1024},
        {"none left", "MemTotal: 1000 kB\nMemAvailable:          0 kB\n", 0},
        {"the last line, without its newline", "MemFree: 5 kB\nMemAvailable: 7 kB", 7 * 1024},
        // Before Linux 3.14 there is no such line: the system says nothing then.
        {"an old kernel's", "MemTotal: 1000 kB\nMemFree: 500 kB\nCached: 100 kB\n", std::nullopt},
        {"a line that only begins alike", "MemAvailableSoon: 5 kB\n", std::nullopt},
        {"another unit", "MemAvailable: 5 MB\n", std::nullopt},
        {"no number", "MemAvailable: lots kB\n", std::nullopt},
        {"a number too large for bytes", "MemAvailable: 18446744073709551615 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(platform::AvailableInMeminfo(Case.Text), Case.Bytes);
    }
}

TEST(MemoryText, TheProcesssCgroupAndEachOfItsParents) {
    struct TCase {
        const char* Name;
        const char* Text;
        std::vector<std::string> Paths;
        const char* Controller = "";
    };
    const char* const Hybrid = "9:name=systemd:/\n4:memory:/process_api/e75b\n2:cpuacct:/\n"
                               "1:cpu,cpuacct,memory:/x\n0::/\n";
    const TCase Cases[] = {
        {"a systemd unit's",
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         {"/user.slice/user-1000.slice/session-2.scope", "/user.slice/user-1000.slice",
          "/user.slice", "/"}},
        {"the root's, as a cgroup namespace shows its own", "0::/\n", {"/"}},
        {"one below the root", "0::/pelotas-test-1", {"/pelotas-test-1", "/"}},
        // Hybrid: the controllers in v1, the unified hierarchy beside them.
        {"among cgroup v1's lines",
         "12:memory:/user.slice\n4:cpu,cpuacct:/user.slice\n0::/user.slice/a b\n",
         {"/user.slice/a b", "/user.slice", "/"}},
        {"cgroup v1 alone", "12:memory:/user.slice\n1:name=systemd:/user.slice\n", {}},
        {"no path", "0::\n", {}},
        {"empty", "", {}},
        {"no line of the unified hierarchy's kind", "0:memory:/a\n1::/b\n", {}},
        // cgroup v1's memory controller: its own hierarchy's line, the first that holds it.
        {"v1's memory controller", Hybrid, {"/process_api/e75b", "/process_api", "/"}, "memory"},
        {"v1's controller among others",
         "3:cpu,memory,pids:/docker/1\n",
         {"/docker/1", "/docker", "/"},
         "memory"},
        {"v1's controller that only begins alike", "3:memory_x:/a\n4:xmemory:/b\n", {}, "memory"},
        {"no v1 hierarchy holds it", "0::/a\n2:cpu:/b\n", {}, "memory"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(platform::CgroupAndParents(Case.Text, Case.Controller), Case.Paths);
    }
}

TEST(MemoryText, ACgroupsRoomIsItsLimitLessWhatItCannotDrop) {
    struct TCase {
        const char* Name;
        const char* Max;
        const char* Current;
        const char* Stat;
        std::optional<std::uint64_t> Room;
    };
    const std::string Stat = "anon 104857600\nfile 62914560\nkernel 4194304\nshmem 31457280\n"
                             "active_anon 52428800\ninactive_file 20971520\nactive_file "
                             "10485760\nunevictable 0\n";
    const TCase Cases[] = {
        {"no limit", "max\n", "104857600\n", "", std::nullopt},
        {"nothing of the file cache", "314572800\n", "104857600\n", "anon 104857600\n", 200 * kMiB},
        // 30 MiB of the file cache on the file lists can go; the shared memory (a segment of
        // the display's) cannot.
        {"the file cache dropped", "314572800\n", "157286400\n", Stat.c_str(), 180 * kMiB},
        {"at its limit", "314572800\n", "314572800\n", "", 0},
        // memory.current may pass memory.max for a moment, while the kernel reclaims.
        {"past its limit", "314572800\n", "320000000\n", "", 0},
        {"all of it file cache", "10485760\n", "10485760\n", "inactive_file 20971520\n", 10 * kMiB},
        {"a key that only ends alike", "10485760\n", "10485760\n", "xinactive_file 2097152\n", 0},
        {"a limit unreadable", "lots\n", "0\n", "", std::nullopt},
        // cgroup v1 says no limit with the largest page-aligned number, and gives its file
        // cache twice: its own, and with its children's (total_), as its use counts them.
        {"v1 without a limit", "9223372036854771712\n", "43225088\n", "", 9223372036811546624},
        {"v1 with its children's file cache", "314572800\n", "157286400\n",
         "inactive_file 1048576\nactive_file 1048576\ntotal_inactive_file 20971520\n"
         "total_active_file 10485760\n",
         180 * kMiB},
        {"a use unreadable", "314572800\n", "", "", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(platform::CgroupRoom(Case.Max, Case.Current, Case.Stat), Case.Room);
    }
}

} // namespace
