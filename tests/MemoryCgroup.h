#pragma once

// A memory cgroup of the test's own, as a systemd unit or a container puts a program in one:
// made below the hierarchy's root with a limit of Limit bytes, and the test process moved into
// it, so that every program it starts from now on runs under the limit; moved back and the
// cgroup removed at the end. cgroup v2 where its memory controller is given to the root's
// children, else cgroup v1's memory controller. Needs root.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace xharness {

class TMemoryCgroup {
public:
    explicit TMemoryCgroup(std::uint64_t Limit) {
        const std::string Own = Read("/proc/self/cgroup");
        const std::string Name = "/pelotas-test-" + std::to_string(getpid());
        if (Has(Read("/sys/fs/cgroup/cgroup.controllers"), "memory")) {
            if (!Has(Read("/sys/fs/cgroup/cgroup.subtree_control"), "memory")) {
                m_why = "cgroup v2's memory controller is not given to the children of "
                        "/sys/fs/cgroup (cgroup.subtree_control)";
                return;
            }
            m_mount = "/sys/fs/cgroup";
            m_from = PathIn(Own, "0::");
            m_limitFile = "memory.max";
        } else if (access("/sys/fs/cgroup/memory/memory.limit_in_bytes", F_OK) == 0) {
            m_mount = "/sys/fs/cgroup/memory";
            m_from = PathIn(Own, ":memory:");
            m_limitFile = "memory.limit_in_bytes";
        } else {
            m_why = "no memory controller: neither cgroup v2's nor v1's is mounted";
            return;
        }
        if (geteuid() != 0) {
            m_why = "making a cgroup needs root";
            return;
        }
        m_path = m_mount + Name;
        if (mkdir(m_path.c_str(), 0755) != 0) {
            m_why = "cannot make " + m_path + ": " + std::strerror(errno);
            m_path.clear();
            return;
        }
        if (!Write(m_path + "/" + m_limitFile, std::to_string(Limit)) ||
            !Write(m_path + "/cgroup.procs", std::to_string(getpid()))) {
            m_why = "cannot limit " + m_path + " or move the test into it: " + std::strerror(errno);
            return;
        }
        m_ready = true;
    }
    TMemoryCgroup(const TMemoryCgroup&) = delete;
    TMemoryCgroup& operator=(const TMemoryCgroup&) = delete;
    ~TMemoryCgroup() {
        if (m_path.empty())
            return;
        Write(m_mount + (m_from == "/" ? "" : m_from) + "/cgroup.procs", std::to_string(getpid()));
        // The programs the test started are gone; their last children (a message box's) may
        // still be leaving.
        for (int Try = 0; Try < 100 && rmdir(m_path.c_str()) != 0 && errno == EBUSY; ++Try)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    bool Ready() const { return m_ready; }
    // Why not, when it is not.
    const std::string& Why() const { return m_why; }
    const std::string& Path() const { return m_path; }

private:
    static std::string Read(const std::string& Path) {
        std::ifstream File(Path);
        return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    }
    static bool Write(const std::string& Path, const std::string& Text) {
        std::ofstream File(Path);
        File << Text << std::flush;
        return bool(File);
    }
    // Whether a list of words holds Word.
    static bool Has(const std::string& Words, const std::string& Word) {
        for (std::size_t At = Words.find(Word); At != std::string::npos;
             At = Words.find(Word, At + 1))
            if ((At == 0 || Words[At - 1] == ' ') &&
                (At + Word.size() == Words.size() || Words[At + Word.size()] == ' ' ||
                 Words[At + Word.size()] == '\n'))
                return true;
        return false;
    }
    // The path on /proc/self/cgroup's line that holds Mark ("0::", ":memory:"), "/" where there
    // is none.
    static std::string PathIn(const std::string& Own, const std::string& Mark) {
        const std::size_t At = Own.find(Mark);
        if (At == std::string::npos)
            return "/";
        const std::size_t Start = At + Mark.size();
        return Own.substr(Start, Own.find('\n', Start) - Start);
    }

    std::string m_mount, m_from, m_limitFile, m_path, m_why;
    bool m_ready = false;
};

} // namespace xharness
