#include "platform/os/StopSignals.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::TStopSignals;

namespace {

bool Readable(int Fd) {
    pollfd Wait = {Fd, POLLIN, 0};
    return poll(&Wait, 1, 0) == 1 && (Wait.revents & POLLIN);
}

} // namespace

TEST(StopSignals, EachStopSignalWakesTheLoopAndTheFirstDoesNotSilenceTheNext) {
    TStopSignals Signals(60s, "late\n");
    EXPECT_FALSE(Readable(Signals.Descriptor()));
    EXPECT_FALSE(Signals.Take());
    for (int Signal : {SIGTERM, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(Signal));
        raise(Signal);
        EXPECT_TRUE(Readable(Signals.Descriptor()));
        EXPECT_TRUE(Signals.Take());
        EXPECT_FALSE(Signals.Take());
    }
}

TEST(StopSignalsDeathTest, OneInTheLastStepsOfTheExitChangesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            { TStopSignals Signals(60s, "late\n"); }
            raise(SIGINT);
            raise(SIGTERM);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(StopSignals, OneTheProgramWasStartedToIgnoreStaysIgnored) {
    struct sigaction Ignore {
    }, Before{};
    Ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &Ignore, &Before);
    {
        TStopSignals Signals(60s, "late\n");
        raise(SIGINT);
        EXPECT_FALSE(Signals.Take());
    }
    struct sigaction After {};
    sigaction(SIGINT, &Before, &After);
    EXPECT_EQ(After.sa_handler, SIG_IGN) << "put back as it was";
}

constexpr std::chrono::milliseconds kDeadline(50);

// Spins for Time: the main thread at work, holding nothing that waits.
void Work(std::chrono::steady_clock::duration Time) {
    for (const auto Until = std::chrono::steady_clock::now() + Time;
         std::chrono::steady_clock::now() < Until;) {
    }
}

// Has the process continued Hold after it has stopped, as a user does with Ctrl+Z and fg: a
// helper, forked now, continues it once it has seen it stopped.
void ContinuedAfterAStopOf(std::chrono::milliseconds Hold) {
    const pid_t Program = getpid();
    if (fork() == 0) {
        const auto Stopped = [&] {
            std::ifstream Stat("/proc/" + std::to_string(Program) + "/stat");
            std::string Line;
            std::getline(Stat, Line);
            const std::size_t Paren = Line.rfind(')');
            return Paren != std::string::npos && Line.size() > Paren + 2 && Line[Paren + 2] == 'T';
        };
        if (testing_support::WaitUntil(Stopped, 10s))
            std::this_thread::sleep_for(Hold);
        kill(Program, SIGCONT);
        _exit(0);
    }
}

// After a stop signal, the program as it goes on: held up by its display for good, or first at
// work of its own or stopped for ten times the deadline and then done. Only a display that
// holds it says the line, on standard error as the program was started with it, also where it
// points elsewhere meanwhile (at a pipe that catches Xlib's words while the display opens).
TEST(StopSignalsDeathTest, OnlyTimeHeldUpByTheDisplayCountsTowardTheDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct TCase {
        const char* Name;
        std::function<void()> Then; // returns when the stop is done
        bool Late;                  // the line is said
        bool Stopped = false;       // stopped at once, for ten times the deadline
    };
    const auto HeldUp = [] {
        for (;;)
            pause(); // a stop held up, as by a round trip to a display that is gone
    };
    const TCase Cases[] = {
        {"held up", HeldUp, true},
        {"held up, standard error pointing at a pipe",
         [&] {
             int Pipe[2];
             if (pipe(Pipe) != 0 || dup2(Pipe[1], STDERR_FILENO) < 0)
                 _exit(3);
             HeldUp();
         },
         true},
        {"at work",
         [] {
             const TStopSignals::TBusy Working;
             Work(10 * kDeadline);
         },
         false},
        {"at work, then held up",
         [&] {
             {
                 const TStopSignals::TBusy Working;
                 Work(10 * kDeadline);
             }
             HeldUp();
         },
         true},
        {"stopped", [] { raise(SIGSTOP); }, false, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EXIT(
            {
                TStopSignals Signals(kDeadline, "pelotas: the display does not answer\n");
                if (Case.Stopped)
                    ContinuedAfterAStopOf(10 * kDeadline); // before the deadline starts
                raise(SIGTERM);
                Case.Then();
                _exit(7);
            },
            testing::ExitedWithCode(Case.Late ? 1 : 7),
            Case.Late ? "^pelotas: the display does not answer\n$" : "^$");
    }
}

TEST(StopSignalsDeathTest, TheDeadlinesOwnSignalsFromAnyoneElseDoWhatTheyDoToAnyProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anyone's SIGALRM, or the deadline's own signal from anyone else, does to the program
    // what it does to any other.
    for (const int Signal : {SIGALRM, int(SIGRTMIN)})
        EXPECT_EXIT(
            {
                TStopSignals Signals(50ms, "pelotas: the display does not answer\n");
                raise(Signal);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(Signal), "^$");
}

// A display at the end of a slow link keeps sending, late: the stop goes on as long as it does,
// and the deadline passes only once it has been quiet for the deadline's length.
TEST(StopSignalsDeathTest, ADisplayThatAnswersLateIsNotOneThatDoesNotAnswer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto Talk = [](int Chunks) {
        const int Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
            listen(Listener, 1) != 0 ||
            getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
            _exit(3);
        const int Program = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(Program, reinterpret_cast<sockaddr*>(&Address), Size) != 0)
            _exit(3);
        const int Display = accept(Listener, nullptr, nullptr);
        TStopSignals Signals(100ms, "pelotas: the display does not answer\n");
        Signals.WatchDisplay(Program);
        raise(SIGTERM);
        for (int I = 0; I < Chunks; ++I) { // a reply every 20 ms, for half a second
            std::this_thread::sleep_for(20ms);
            if (write(Display, "r", 1) != 1)
                _exit(3);
        }
        if (Chunks > 0)
            _exit(7); // still here: the deadline let the answers count
        for (;;)
            pause();
    };
    EXPECT_EXIT(Talk(25), testing::ExitedWithCode(7), "^$");
    EXPECT_EXIT(Talk(0), testing::ExitedWithCode(1), "^pelotas: the display does not answer\n$");
}

// The box is shown by a process forked for it. A stop signal while it is up ends the program
// at once, and that process with it: nothing holds the program's output open afterwards, and
// the program has waited for it, so that it is not left to whoever reaps orphans (here the
// test, which takes them in) as a zombie.
TEST(StopSignals, WhileABoxIsUpAStopEndsTheProgramAndWhatItForked) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int Pipe[2], Ready[2];
    ASSERT_EQ(pipe(Pipe), 0);
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Program = fork();
    ASSERT_GE(Program, 0);
    if (Program == 0) {
        setpgid(0, 0); // for the test to clean up after a failure
        close(Pipe[0]);
        TStopSignals Signals(60s, "late\n");
        const TStopSignals::TModal Box;
        if (fork() == 0) {
            // The box, up and waiting for its OK, the pipe's end held.
            [[maybe_unused]] const ssize_t Written = write(Ready[1], "!", 1);
            for (;;)
                pause();
        }
        char Byte;
        if (read(Ready[0], &Byte, 1) == 1)
            raise(SIGTERM);
        _exit(0); // not reached
    }
    close(Ready[0]);
    close(Ready[1]);
    close(Pipe[1]);
    int Status = 0;
    ASSERT_EQ(waitpid(Program, &Status, 0), Program);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Status;
    // Its children came to the test as it ended, before it could be waited for: none is left.
    const pid_t Orphan = waitpid(-1, nullptr, WNOHANG);
    EXPECT_TRUE(Orphan < 0 && errno == ECHILD)
        << "the box's process was left behind: " << (Orphan > 0 ? "a zombie" : "running");
    fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            char Byte;
            return read(Pipe[0], &Byte, 1) == 0; // every writer gone
        },
        10s))
        << "the box's process outlived the program";
    kill(-Program, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    close(Pipe[0]);
}
