#include "platform/os/StopSignals.h"

#include "platform/framework/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The deadline is counted in ticks of a twentieth of it, and only those the program gets while
// the main thread is not at work of its own: a tick that comes while it fills a frame does not
// count, and of the ticks that fall due while the program is stopped (SIGSTOP, Ctrl+Z) the
// system hands over only one when it runs again. So the deadline measures the time the program
// has waited on its display, to within a tick.
constexpr int kTicks = 20;

// All that the handlers reach: filled in before they are installed, emptied after they are
// gone. Only lock-free atomics and plain values set beforehand, and only async-signal-safe
// calls in the handlers (write, poll, getsockopt, timer_settime, clock_gettime, kill, waitpid,
// signal, raise, _exit).
struct TShared {
    std::atomic<int> Wake{-1};
    std::atomic<bool> Stopping{false}; // a stop signal came; the deadline runs
    std::atomic<bool> Modal{false};
    std::atomic<pid_t> Forking{0}; // the process that last forked
    std::atomic<pid_t> Program{0}; // the program's own process
    std::atomic<int> Display{-1};  // the display's connection, where it is known
    // Standard error as the program was started with it: the deadline's line goes there even
    // while the display opens and standard error points at a pipe that catches Xlib's words.
    std::atomic<int> Said{-1};
    std::atomic<int> Busy{0};  // scopes of the main thread's own work now open
    std::atomic<int> Ticks{0}; // ticks counted since the first stop signal
    timer_t Deadline{};
    itimerspec Tick{};     // the first a tick from the stop signal, then one a tick
    long Milliseconds = 0; // the deadline's length
    const char* Late = nullptr;
    std::size_t LateSize = 0;
    struct sigaction Previous[std::size(kStopSignals)] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free);

TShared Shared;

// The process last forked while a box was up, as it wrote itself there: 0 for none, -1 while
// one is being forked. In memory the forked process shares with the program.
std::atomic<pid_t>* const Box = [] {
    void* const Page = mmap(nullptr, sizeof(std::atomic<pid_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return Page == MAP_FAILED ? nullptr : new (Page) std::atomic<pid_t>(0);
}();

// Ends the process a box was forked for, and waits for it: nothing of the box outlives the
// program, nor is it left for init to reap. Only a process still the program's own child and
// not yet waited for (waitpid says so) is killed, never one whose number was given to another.
void EndTheBox() {
    if (!Box)
        return;
    pid_t Child = Box->load();
    // Forked a moment ago: it writes its number first thing. (A fork that failed leaves none
    // to wait for: a tenth of a second at most.)
    timespec Start{}, Now{};
    clock_gettime(CLOCK_MONOTONIC, &Start);
    const auto Waited = [&] {
        clock_gettime(CLOCK_MONOTONIC, &Now);
        return (Now.tv_sec - Start.tv_sec) * 1000000000L + (Now.tv_nsec - Start.tv_nsec);
    };
    while (Child < 0 && Waited() < 100000000L)
        Child = Box->load();
    if (Child > 0 && waitpid(Child, nullptr, WNOHANG) == 0) {
        kill(Child, SIGKILL);
        while (waitpid(Child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// The deadline comes as a real-time signal of its own, told apart from one sent by anyone
// else by its origin; SIGALRM stays what it is for every program.
int DeadlineSignal() {
    return SIGRTMIN;
}

void StopRequested(int) {
    const int Saved = errno;
    if (Shared.Modal.load()) {
        EndTheBox();
        _exit(1);
    }
    if (!Shared.Stopping.exchange(true))
        timer_settime(Shared.Deadline, 0, &Shared.Tick, nullptr);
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

void DeadlineTick(int Signal, siginfo_t* Info, void*) {
    if (Info->si_code != SI_TIMER) {
        // Not the deadline: what the signal does to any program.
        signal(Signal, SIG_DFL);
        raise(Signal);
        return;
    }
    // The main thread at work of its own (filling a frame, say) is not held by the display:
    // once done it gets to the stop at its next turn.
    if (Shared.Busy.load() > 0 || Shared.Ticks.fetch_add(1) + 1 < kTicks)
        return;
    // A display at the end of a slow link answers, only late: while it still sends, the stop
    // is going on (a start-up of many round trips may come first), and the deadline passes
    // only once it has been quiet for the deadline's length.
    const long Quiet = MillisecondsSinceTheDisplaySpoke();
    if (Quiet >= 0 && Quiet < Shared.Milliseconds)
        return;
    // Said only where it can be said at once: a terminal on hold must not keep the program.
    const int Out = Shared.Said.load() >= 0 ? Shared.Said.load() : STDERR_FILENO;
    pollfd Ready = {Out, POLLOUT, 0};
    if (poll(&Ready, 1, 0) == 1 && (Ready.revents & POLLOUT)) [[maybe_unused]]
        const ssize_t Written = write(Out, Shared.Late, Shared.LateSize);
    _exit(1);
}

void BeforeFork() {
    Shared.Forking.store(getpid());
    if (Box && Shared.Modal.load() && getpid() == Shared.Program.load())
        Box->store(-1);
}

// A process forked while a box is up (to show it) goes when the program goes, whatever ends
// it, and a stop signal ends it as it would any program.
void InForkedChild() {
    if (!Shared.Modal.load())
        return;
    if (Box && getppid() == Shared.Program.load())
        Box->store(getpid());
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
    const auto Tick = std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline) / kTicks;
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Tick);
    Shared.Tick.it_value = {time_t(Seconds.count()), long((Tick - Seconds).count())};
    Shared.Tick.it_interval = Shared.Tick.it_value;
    Shared.Milliseconds = long(Deadline.count());
    Shared.Ticks = 0;
    Shared.Busy = 0;
    Shared.Program = getpid();
    Shared.Said = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    Shared.Late = m_late.data();
    Shared.LateSize = m_late.size();
    Shared.Stopping = false;
    Shared.Modal = false;
    Shared.Wake = m_wake;

    struct sigaction Action {};
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_SIGINFO;
    Action.sa_sigaction = DeadlineTick;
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
    if (const int Said = Shared.Said.exchange(-1); Said >= 0)
        close(Said);
    close(m_wake);
}

bool TStopSignals::Take() {
    std::uint64_t Count = 0;
    return read(m_wake, &Count, sizeof Count) == sizeof Count && Count > 0;
}

TStopSignals::TModal::TModal() {
    if (Box)
        Box->store(0);
    Shared.Modal = true;
    // A stop signal that came just before would have started the deadline, and the box
    // would wait past it: no box then.
    if (Shared.Stopping.load())
        _exit(1);
}

TStopSignals::TModal::~TModal() {
    Shared.Modal = false;
}

TStopSignals::TBusy::TBusy() {
    ++Shared.Busy;
}

TStopSignals::TBusy::~TBusy() {
    --Shared.Busy;
}

TStopSignals::TKeptFromNewThreads::TKeptFromNewThreads() {
    sigset_t Stop;
    sigemptyset(&Stop);
    for (const int Signal : kStopSignals)
        sigaddset(&Stop, Signal);
    // The deadline's ticks too: they would cut a ball's pause short twenty times.
    sigaddset(&Stop, DeadlineSignal());
    pthread_sigmask(SIG_BLOCK, &Stop, &m_previous);
}

TStopSignals::TKeptFromNewThreads::~TKeptFromNewThreads() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace platform
