#pragma once

// A CPU taken from the program: held to the first of the CPUs the test may use, a real-time
// busy loop and sixteen more at the highest priority of the normal class, while the program
// may use that CPU and the next. The scheduler must move the program's threads off it.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xharness {

class TBusyCpu {
public:
    TBusyCpu() {
        if (sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        int Cpus[2] = {-1, -1};
        for (int Cpu = 0, Found = 0; Cpu < CPU_SETSIZE && Found < 2; ++Cpu)
            if (CPU_ISSET(Cpu, &m_before))
                Cpus[Found++] = Cpu;
        if (Cpus[1] < 0) {
            m_why = "a single CPU: no other one to move to";
            return;
        }
        m_cpu = Cpus[0];
        for (pid_t& Pid : m_pids) {
            Pid = fork();
            if (Pid == 0)
                for (;;)
                    asm volatile("" ::: "memory"); // busy, and not optimised away
        }
        cpu_set_t One, Two;
        CPU_ZERO(&One);
        CPU_SET(Cpus[0], &One);
        CPU_ZERO(&Two);
        CPU_SET(Cpus[0], &Two);
        CPU_SET(Cpus[1], &Two);
        const sched_param Priority = {1};
        for (const pid_t Pid : m_pids)
            if (Pid < 0 || sched_setaffinity(Pid, sizeof One, &One) != 0) {
                m_why = "the load could not be started";
                return;
            }
        if (sched_setscheduler(m_pids[0], SCHED_FIFO, &Priority) != 0) {
            m_why = "a real-time task needs CAP_SYS_NICE, which the suite does not have here";
            return;
        }
        for (std::size_t I = 1; I < std::size(m_pids); ++I)
            if (setpriority(PRIO_PROCESS, id_t(m_pids[I]), -20) != 0) {
                m_why = "a priority above normal needs CAP_SYS_NICE, which the suite does not have";
                return;
            }
        // The program started from now on may use the two, the busy one first.
        m_ready = sched_setaffinity(0, sizeof Two, &Two) == 0;
        if (!m_ready)
            m_why = "the test's own CPUs could not be set";
    }
    TBusyCpu(const TBusyCpu&) = delete;
    TBusyCpu& operator=(const TBusyCpu&) = delete;
    ~TBusyCpu() {
        sched_setaffinity(0, sizeof m_before, &m_before);
        for (const pid_t Pid : m_pids)
            if (Pid > 0) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
            }
    }

    bool Ready() const { return m_ready; }
    // Why not, when it is not.
    const std::string& Why() const { return m_why; }
    int Cpu() const { return m_cpu; }

private:
    cpu_set_t m_before{};
    pid_t m_pids[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int m_cpu = -1;
    bool m_ready = false;
    std::string m_why;
};

} // namespace xharness
