#include "platform/os/StopSignals.h"

#include "platform/framework/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// All that the handlers reach: filled in before they are installed, emptied after they are
// gone. Only lock-free atomics and plain values set beforehand, and only async-signal-safe
// calls in the handlers (write, poll, getsockopt, timer_settime, signal, raise, _exit).
struct TShared {
    std::atomic<int> Wake{-1};
    std::atomic<bool> Stopping{false}; // a stop signal came; the deadline runs
    std::atomic<bool> Modal{false};
    std::atomic<pid_t> Forking{0}; // the process that last forked
    std::atomic<int> Display{-1};  // the display's connection, where it is known
    timer_t Deadline{};
    itimerspec Due{};
    const char* Late = nullptr;
    std::size_t LateSize = 0;
    struct sigaction Previous[std::size(kStopSignals)] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free);

TShared Shared;

// The deadline comes as a real-time signal of its own, told apart from one sent by anyone
// else by its origin; SIGALRM stays what it is for every program.
int DeadlineSignal() {
    return SIGRTMIN;
}

void StopRequested(int) {
    const int Saved = errno;
    if (Shared.Modal.load())
        _exit(1);
    if (!Shared.Stopping.exchange(true))
        timer_settime(Shared.Deadline, 0, &Shared.Due, nullptr);
    const std::uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = write(Shared.Wake.load(), &One, sizeof One);
    errno = Saved;
}

// How long ago the display last sent anything, where its connection says (TCP does); -1 where
// it does not.
long MillisecondsSinceTheDisplaySpoke() {
    const int Fd = Shared.Display.load();
    tcp_info Info{};
    socklen_t Size = sizeof Info;
    if (Fd < 0 || getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Size) != 0)
        return -1;
    return long(Info.tcpi_last_data_recv);
}

void DeadlinePassed(int Signal, siginfo_t* Info, void*) {
    if (Info->si_code != SI_TIMER) {
        // Not the deadline: what the signal does to any program.
        signal(Signal, SIG_DFL);
        raise(Signal);
        return;
    }
    // A display at the end of a slow link answers, only late: while it still sends, the stop
    // is going on (a start-up of many round trips may come first), and the deadline runs
    // again from the last thing it sent.
    const long Quiet = MillisecondsSinceTheDisplaySpoke();
    const long Deadline = Shared.Due.it_value.tv_sec * 1000 + Shared.Due.it_value.tv_nsec / 1000000;
    if (Quiet >= 0 && Quiet < Deadline) {
        itimerspec Again{};
        Again.it_value = {time_t((Deadline - Quiet) / 1000), ((Deadline - Quiet) % 1000) * 1000000};
        timer_settime(Shared.Deadline, 0, &Again, nullptr);
        return;
    }
    // Said only where it can be said at once: a terminal on hold must not keep the program.
    pollfd Out = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&Out, 1, 0) == 1 && (Out.revents & POLLOUT)) [[maybe_unused]]
        const ssize_t Written = write(STDERR_FILENO, Shared.Late, Shared.LateSize);
    _exit(1);
}

void BeforeFork() {
    Shared.Forking.store(getpid());
}

// A process forked while a box is up (to show it) goes when the program goes, whatever ends
// it, and a stop signal ends it as it would any program.
void InForkedChild() {
    if (!Shared.Modal.load())
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Shared.Forking.load()) // the program went before the line above
        _exit(1);
    for (std::size_t I = 0; I < std::size(kStopSignals); ++I)
        sigaction(kStopSignals[I], &Shared.Previous[I], nullptr);
}

} // namespace

TStopSignals::TStopSignals(std::chrono::milliseconds Deadline, std::string Late)
    : m_late(std::move(Late)) {
    static const bool ForksWatched = pthread_atfork(BeforeFork, nullptr, InForkedChild) == 0;
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sigevent Event{};
    Event.sigev_notify = SIGEV_SIGNAL;
    Event.sigev_signo = DeadlineSignal();
    if (!ForksWatched || m_wake < 0 ||
        timer_create(CLOCK_MONOTONIC, &Event, &Shared.Deadline) != 0) {
        const int Error = errno;
        if (m_wake >= 0)
            close(m_wake);
        throw Exception(std::string("cannot watch for stop signals: ") + std::strerror(Error));
    }
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Deadline);
    Shared.Due.it_value = {time_t(Seconds.count()),
                           long(std::chrono::nanoseconds(Deadline - Seconds).count())};
    Shared.Late = m_late.data();
    Shared.LateSize = m_late.size();
    Shared.Stopping = false;
    Shared.Modal = false;
    Shared.Wake = m_wake;

    struct sigaction Action {};
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_SIGINFO;
    Action.sa_sigaction = DeadlinePassed;
    sigaction(DeadlineSignal(), &Action, nullptr);
    // Blocked by whoever started the program, it would never come.
    sigset_t Deadlines;
    sigemptyset(&Deadlines);
    sigaddset(&Deadlines, DeadlineSignal());
    pthread_sigmask(SIG_UNBLOCK, &Deadlines, nullptr);
    Action.sa_flags = SA_RESTART;
    Action.sa_handler = StopRequested;
    for (std::size_t I = 0; I < std::size(kStopSignals); ++I) {
        // What came before the program's own, which an earlier one left in place.
        struct sigaction Current {};
        sigaction(kStopSignals[I], nullptr, &Current);
        if ((Current.sa_flags & SA_SIGINFO) || Current.sa_handler != StopRequested)
            Shared.Previous[I] = Current;
        if (!(Shared.Previous[I].sa_flags & SA_SIGINFO) && Shared.Previous[I].sa_handler == SIG_IGN)
            continue;
        sigaction(kStopSignals[I], &Action, nullptr);
    }
}

void TStopSignals::WatchDisplay(TWaitHandle Connection) {
    Shared.Display = Connection;
}

TStopSignals::~TStopSignals() {
    // The handlers stay to the end of the process: a stop signal in the last steps of its exit
    // changes nothing, where the default would end it with the signal's status after all.
    Shared.Stopping = true; // no deadline to start any more
    Shared.Wake = -1;
    Shared.Display = -1;
    timer_delete(Shared.Deadline);
    close(m_wake);
}

bool TStopSignals::Take() {
    std::uint64_t Count = 0;
    return read(m_wake, &Count, sizeof Count) == sizeof Count && Count > 0;
}

TStopSignals::TModal::TModal() {
    Shared.Modal = true;
    // A stop signal that came just before would have started the deadline, and the box
    // would wait past it: no box then.
    if (Shared.Stopping.load())
        _exit(1);
}

TStopSignals::TModal::~TModal() {
    Shared.Modal = false;
}

TStopSignals::TKeptFromNewThreads::TKeptFromNewThreads() {
    sigset_t Stop;
    sigemptyset(&Stop);
    for (const int Signal : kStopSignals)
        sigaddset(&Stop, Signal);
    pthread_sigmask(SIG_BLOCK, &Stop, &m_previous);
}

TStopSignals::TKeptFromNewThreads::~TKeptFromNewThreads() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace platform
