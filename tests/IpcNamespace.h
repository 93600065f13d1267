#pragma once

// Shared memory the X server does not see as the program does: the server in an IPC namespace
// of the test's own and the program in another (as in a container started without the host's
// IPC), or both in one whose kernel.shmmax is below a frame. Namespaces belong to threads: the
// test's thread moves between them, and what it starts runs where it is.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

namespace xharness {

struct TIpc {
    bool Own = false;         // the program in an IPC namespace of its own, not the server's
    bool Clashing = false;    // the server's namespace holds segments of the ids the program's get
    unsigned long Shmmax = 0; // kernel.shmmax where the program is; 0: as it is
    bool SharedAtFirst = false; // the first frame's segment fits under it, a grown one does not
    bool Set() const { return Own || Shmmax > 0; }
};

// Whether the process Pid has a System V shared memory segment mapped.
inline bool HoldsASegment(pid_t Pid) {
    std::ifstream Maps("/proc/" + std::to_string(Pid) + "/maps");
    for (std::string Line; std::getline(Maps, Line);)
        if (Line.find("/SYSV") != std::string::npos)
            return true;
    return false;
}

class TIpcNamespaces {
public:
    // Makes the namespaces and leaves the test's thread in the program's.
    explicit TIpcNamespaces(const TIpc& Ipc) {
        m_before = Current();
        if (m_before < 0) {
            m_why = "the test's own IPC namespace cannot be opened";
            return;
        }
        if (!Unshare())
            return;
        m_server = Current();
        // In a namespace of its own the program's first segments take the first ids, 0 and 1:
        // here they name one as large as a small image and one larger than a frame.
        for (const std::size_t Bytes : {std::size_t(4096), std::size_t(2000000)}) {
            if (!Ipc.Clashing)
                break;
            m_clashing.push_back(shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0644));
            if (m_clashing.back() < 0) {
                m_why =
                    std::string("no segment for the server's namespace: ") + std::strerror(errno);
                return;
            }
        }
        if (Ipc.Own && !Unshare())
            return;
        m_program = Current();
        if (Ipc.Shmmax > 0) {
            // Per namespace: the writing thread's.
            FILE* const File = std::fopen("/proc/sys/kernel/shmmax", "w");
            const bool Set = File && std::fprintf(File, "%lu\n", Ipc.Shmmax) > 0;
            if (!File || std::fclose(File) != 0 || !Set) {
                m_why = "kernel.shmmax cannot be set in the test's IPC namespace";
                return;
            }
        }
        m_ready = m_server >= 0 && m_program >= 0;
    }
    TIpcNamespaces(const TIpcNamespaces&) = delete;
    TIpcNamespaces& operator=(const TIpcNamespaces&) = delete;
    ~TIpcNamespaces() {
        if (m_before >= 0)
            setns(m_before, CLONE_NEWIPC);
        for (const int Fd : {m_before, m_server, m_program})
            if (Fd >= 0)
                close(Fd);
    }

    bool Ready() const { return m_ready; }
    // Why not, when it is not.
    const std::string& Why() const { return m_why; }

    // Whether the segments of the server's namespace of the ids the program's get still hold
    // nothing but zeros, as made: the server was never asked to write into memory that was not
    // the program's. They live as long as the namespace.
    bool ClashingUntouched() const;

    // While one lives, the test's thread is in the server's namespace.
    class TAtServer {
    public:
        explicit TAtServer(const TIpcNamespaces& Of) : m_of(Of) {
            setns(m_of.m_server, CLONE_NEWIPC);
        }
        TAtServer(const TAtServer&) = delete;
        TAtServer& operator=(const TAtServer&) = delete;
        ~TAtServer() { setns(m_of.m_program, CLONE_NEWIPC); }

    private:
        const TIpcNamespaces& m_of;
    };

private:
    static int Current() { return open("/proc/thread-self/ns/ipc", O_RDONLY | O_CLOEXEC); }
    bool Unshare() {
        if (unshare(CLONE_NEWIPC) == 0)
            return true;
        m_why = std::string("no IPC namespace can be made here (") + std::strerror(errno) +
                "): it takes CAP_SYS_ADMIN, which root has outside a container";
        return false;
    }

    int m_before = -1, m_server = -1, m_program = -1;
    std::vector<int> m_clashing; // segments in the server's namespace
    bool m_ready = false;
    std::string m_why;
};

inline bool TIpcNamespaces::ClashingUntouched() const {
    const TAtServer At(*this);
    for (const int Id : m_clashing) {
        shmid_ds Info{};
        const void* const Address = shmat(Id, nullptr, SHM_RDONLY);
        if (Address == reinterpret_cast<void*>(-1) || shmctl(Id, IPC_STAT, &Info) != 0)
            return false;
        const auto* const Bytes = static_cast<const unsigned char*>(Address);
        const bool Zeros = std::all_of(Bytes, Bytes + Info.shm_segsz,
                                       [](unsigned char Byte) { return Byte == 0; });
        shmdt(Address);
        if (!Zeros)
            return false;
    }
    return true;
}

} // namespace xharness
