#pragma once

// Driving the real program under an X server: starting it, finding its window, reading its
// pixels, asking it to close.

#include "Balls.h"
#include "DisplayNumbers.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Status) that gtest's own names would collide with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace xharness {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr unsigned long kWhite = 0xFFFFFF;
inline constexpr const char* kCaption = "Ventana principal";

inline long Milliseconds(Clock::duration D) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(D).count());
}

// A line of /proc/PID/status such as "VmRSS:", in KiB; -1 when there is none.
inline long StatusKiB(pid_t Pid, const std::string& Field) {
    std::ifstream File("/proc/" + std::to_string(Pid) + "/status");
    for (std::string Line; std::getline(File, Line);)
        if (Line.rfind(Field, 0) == 0)
            return std::stol(Line.substr(Field.size()));
    return -1;
}

using testing_support::WaitUntil;

// Starts the program Words names (looked up on PATH) with its arguments and Environment, its
// standard output and error thrown away; its process id, -1 when it did not start.
inline pid_t SpawnQuietly(std::vector<std::string> Words, std::vector<std::string> Environment) {
    const auto Pointers = [](std::vector<std::string>& Strings) {
        std::vector<char*> List;
        for (std::string& String : Strings)
            List.push_back(String.data());
        List.push_back(nullptr);
        return List;
    };
    std::vector<char*> Argv = Pointers(Words), Env = Pointers(Environment);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Pid = -1;
    if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), Env.data()) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
}

// The built program, or another copy of it named by PELOTAS_BINARY (the installed one).
inline const char* ProgramPath() {
    const char* Path = std::getenv("PELOTAS_BINARY");
    return Path && *Path ? Path : PELOTAS_BUILT_BINARY;
}

#ifdef PELOTAS_FAIL_THREAD_LIBRARY
// Environment, with the library preloaded that makes the Nth thread the process starts fail to
// start (tests/fault).
inline std::vector<std::string> WithFailingThread(std::vector<std::string> Environment, int N) {
    // The sanitizers' runtimes want to come first; this one must, to stand in front of them.
    for (std::string& Variable : Environment)
        if (Variable.rfind("ASAN_OPTIONS=", 0) == 0)
            Variable += ":verify_asan_link_order=0";
    Environment.push_back("LD_PRELOAD=" PELOTAS_FAIL_THREAD_LIBRARY);
    Environment.push_back("PELOTAS_FAIL_THREAD=" + std::to_string(N));
    return Environment;
}
#endif

// How a process of the test's own ended: its exit status, or 128 and the signal that ended it;
// -1 for none to wait for, or one that did not end within Bound (then it is killed).
inline int WaitForChild(pid_t Pid, Clock::duration Bound = 10s) {
    if (Pid <= 0)
        return -1;
    int How = 0;
    if (!WaitUntil([&] { return waitpid(Pid, &How, WNOHANG) == Pid; }, Bound)) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(How) ? WEXITSTATUS(How) : 128 + WTERMSIG(How);
}

// The program, started with the environment given; killed if a test leaves it running.
class TProgram {
public:
    // Without standard error, it starts with descriptor 2 closed (and nothing to read), so
    // that the next one it opens takes number 2. Unread: a pipe whose reading end is already
    // closed (a write to it raises SIGPIPE). Full: a pipe with no room left, that no one
    // reads (a write to it waits for ever).
    enum TStdio { kWithStderr, kWithoutStderr, kStderrUnread, kStderrFull };

    // Wrapper: a command that runs the program in its own process once it has set it up (such
    // as prlimit and its arguments), looked up on PATH; none: the program itself.
    explicit TProgram(std::vector<std::string> Environment = CurrentEnvironment(),
                      TStdio Stdio = kWithStderr, std::vector<std::string> Wrapper = {}) {
        int Pipe[2];
        EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        if (Stdio == kWithoutStderr)
            posix_spawn_file_actions_addclose(&Actions, STDERR_FILENO);
        else
            posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
        // Only the three standard descriptors, as a shell gives them: one the suite or ctest left
        // open would count against a case's descriptor limit.
        posix_spawn_file_actions_addclosefrom_np(&Actions, STDERR_FILENO + 1);
        if (Stdio == kStderrFull) {
            // Filled before the program starts; the flag set for the filling goes again.
            const int Flags = fcntl(Pipe[1], F_GETFL);
            fcntl(Pipe[1], F_SETFL, Flags | O_NONBLOCK);
            const char Block[4096] = {};
            while (write(Pipe[1], Block, sizeof Block) > 0) {
            }
            while (write(Pipe[1], Block, 1) > 0) {
            }
            fcntl(Pipe[1], F_SETFL, Flags);
        }
        std::vector<char*> Env;
        for (std::string& Variable : Environment)
            Env.push_back(Variable.data());
        Env.push_back(nullptr);
        Wrapper.push_back(ProgramPath());
        std::vector<char*> Argv;
        for (std::string& Word : Wrapper)
            Argv.push_back(Word.data());
        Argv.push_back(nullptr);
        EXPECT_EQ(posix_spawnp(&m_pid, Argv[0], &Actions, nullptr, Argv.data(), Env.data()), 0);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        m_stderr = Pipe[0];
        fcntl(m_stderr, F_SETFL, O_NONBLOCK); // reading must never hang a test
        if (Stdio == kStderrUnread) {
            close(m_stderr);
            m_stderr = -1;
        }
    }
    ~TProgram() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_stderr);
    }

    pid_t Pid() const { return m_pid; }

    // The exit status, if the program ends within Bound.
    std::optional<int> Wait(Clock::duration Bound) {
        WaitUntil(
            [&] {
                int How = 0;
                if (waitpid(m_pid, &How, WNOHANG) == m_pid)
                    m_status = WIFEXITED(How) ? WEXITSTATUS(How) : 128 + WTERMSIG(How);
                return m_status.has_value();
            },
            Bound);
        return m_status;
    }

    // What the program has written to stderr so far.
    std::string Stderr() const {
        std::string Text;
        char Buffer[512];
        for (ssize_t N; (N = read(m_stderr, Buffer, sizeof Buffer)) > 0;)
            Text.append(Buffer, std::size_t(N));
        return Text;
    }

    // The suite's own environment, less what would change the window's size on the screen:
    // a test asks for a scale where it means one.
    static std::vector<std::string> CurrentEnvironment() {
        std::vector<std::string> Environment;
        for (char** Variable = environ; *Variable; ++Variable)
            if (std::string_view(*Variable).rfind("GDK_SCALE=", 0) != 0)
                Environment.emplace_back(*Variable);
        return Environment;
    }
    // This environment with DISPLAY set to Display, and the rest given added.
    static std::vector<std::string> EnvironmentFor(const std::string& Display,
                                                   std::vector<std::string> More = {}) {
        std::vector<std::string> Environment;
        for (const std::string& Variable : CurrentEnvironment())
            if (Variable.rfind("DISPLAY=", 0) != 0)
                Environment.push_back(Variable);
        Environment.push_back("DISPLAY=" + Display);
        Environment.insert(Environment.end(), More.begin(), More.end());
        return Environment;
    }

private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    std::optional<int> m_status;
};

// An X server of a test's own, started with Command (Xvfb or Xephyr and their arguments): one
// that can be given any depth or extension, stopped, or killed under the program. It takes
// the first free display number, or the first free one in PELOTAS_TEST_DISPLAYS; where that
// range has none, or is no range, the test fails saying so.
class TServer {
public:
    explicit TServer(const std::vector<std::string>& Command) {
        const TDisplayRange Range = TestDisplays();
        if (!Range.Error.empty()) {
            ADD_FAILURE() << Range.Error;
            return;
        }
        if (!Range.Set) {
            Start(Command, "");
            return;
        }
        std::string Tried;
        for (int N = Range.First; N <= Range.Last && !Started(); ++N) {
            // One that looks free may still fail: a server has taken it since, or its TCP port
            // is in use.
            const bool Taken = DisplayTaken(N);
            if (!Taken && Start(Command, ":" + std::to_string(N)))
                break;
            Tried += "\n  :" + std::to_string(N) +
                     (Taken ? " is taken (a running X server holds /tmp/.X" + std::to_string(N) +
                                  "-lock)"
                            : " is free, but " + Command[0] + " did not start on it");
        }
        if (!Started())
            ADD_FAILURE() << Range.Named() << ": no display number in it is free for " << Command[0]
                          << ":" << Tried;
    }
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;
    ~TServer() {
        Continue();
        Kill();
    }

    bool Started() const { return !m_number.empty(); }
    // ":N", or "Host:N" to reach it over TCP.
    std::string Name(const std::string& Host = "") const { return Host + ":" + m_number; }
    // N: it listens on TCP port 6000 + N where it was told to listen there at all.
    int Number() const { return std::stoi(m_number); }
    void Stop() { kill(m_pid, SIGSTOP); }
    void Continue() {
        if (m_pid > 0)
            kill(m_pid, SIGCONT);
    }
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    // Starts the server on Display (":N", or "" for the first free number); true once it is
    // ready, as it says by writing its number to the pipe. One that ends first is waited for.
    bool Start(std::vector<std::string> Command, const std::string& Display) {
        int Pipe[2];
        EXPECT_EQ(pipe(Pipe), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
        Command.insert(Command.begin() + 1, {"-displayfd", std::to_string(Pipe[1])});
        if (!Display.empty())
            Command.insert(Command.begin() + 1, Display);
        std::vector<char*> Argv;
        for (std::string& Word : Command)
            Argv.push_back(Word.data());
        Argv.push_back(nullptr);
        EXPECT_EQ(posix_spawnp(&m_pid, Argv[0], &Actions, nullptr, Argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        char Number[16] = {};
        for (std::size_t Got = 0; Got < sizeof Number - 1;) {
            const ssize_t N = read(Pipe[0], Number + Got, 1);
            if (N <= 0 || Number[Got] == '\n')
                break;
            Got += std::size_t(N);
        }
        close(Pipe[0]);
        m_number.assign(Number, std::strcspn(Number, "\n"));
        if (!Started() && !Display.empty())
            Kill();
        return Started();
    }

    pid_t m_pid = -1;
    std::string m_number;
};

// A test with its own connection to the X server the suite runs in. Where DISPLAY names one,
// a server that cannot be reached is the test's failure; only where none is named, and the
// test has no server of its own to run against, is it skipped, saying so.
class XTest : public testing::Test {
protected:
    // OwnServer: the test starts the server it runs against first thing, and does without the
    // suite's.
    explicit XTest(bool OwnServer = false) : m_ownServer(OwnServer) {}

    void SetUp() override {
        // A window that has just gone away is not the test's failure to report.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const char* const Name = std::getenv("DISPLAY");
        if (!Name || !*Name) {
            if (!m_ownServer)
                GTEST_SKIP() << "DISPLAY is not set, so there is no X server to run against "
                                "(make test runs the suite under xvfb-run)";
            return;
        }
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "cannot open the X display DISPLAY names, " << Name;
    }
    void TearDown() override {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // From now on the test talks to the server called Name instead ("": the suite's).
    bool Connect(const std::string& Name) {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = XOpenDisplay(Name.c_str());
        return m_display != nullptr;
    }

    // Starts an X server of the test's own and talks to it; its name for the program, "" when
    // it did not start. It lives until the test's connection is closed, or the next one takes
    // its place. A test that stops or kills it first connects back to the suite's server.
    std::string StartServer(std::vector<std::string> Command, const std::string& Host = "") {
        if (m_server) { // closed before its server goes: Xlib ends a process that loses one
            Connect("");
            m_server.reset();
        }
        m_server = std::make_unique<TServer>(std::move(Command));
        if (!m_server->Started())
            return "";
        const std::string Name = m_server->Name(Host);
        return Connect(Name) ? Name : "";
    }
    TServer& Server() { return *m_server; }

    // The program's top-level window called Caption, once it is mapped, on any screen of the
    // display: a child of the root, or further down where a window manager has put it in a
    // frame of its own. Tests may run side by side on one display, so the window must also
    // carry the program's process id. OfProgram false takes any window so called (a dialog
    // tool's box carries the tool's process id, not the program's).
    Window FindWindow(const TProgram& Program, const char* Caption, Clock::duration Bound = 10s,
                      bool OfProgram = true) {
        Window Found = 0;
        WaitUntil(
            [&] {
                for (int Screen = 0; Screen < ScreenCount(m_display) && !Found; ++Screen)
                    Found =
                        FindBelow(RootWindow(m_display, Screen), Program.Pid(), Caption, OfProgram);
                return Found != 0;
            },
            Bound);
        return Found;
    }

    long PidOf(Window W) {
        Atom Type;
        int Format;
        unsigned long Count, After;
        unsigned char* Data = nullptr;
        long Pid = -1;
        if (XGetWindowProperty(m_display, W, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &Type, &Format, &Count, &After,
                               &Data) == Success &&
            Data && Count == 1)
            Pid = long(*reinterpret_cast<unsigned long*>(Data));
        if (Data)
            XFree(Data);
        return Pid;
    }

    // A window's pixels as 0xRRGGBB, as the user sees them: each pixel value read through the
    // window's own colormap. On a visual with fewer than 8 bits a channel, each is widened the
    // way X widens it (its bits repeated), so white is 0xFFFFFF on every visual.
    struct TPicture {
        int Width = 0, Height = 0;
        int Bits[3] = {8, 8, 8}; // of red, green and blue
        std::vector<unsigned long> Pixels;
        bool operator==(const TPicture&) const = default;
        long Count(auto Predicate) const {
            long N = 0;
            for (unsigned long P : Pixels)
                N += Predicate(P);
            return N;
        }
        unsigned long At(int X, int Y) const { return Pixels[std::size_t(Y * Width + X)]; }
        // How the colour 0xRRGGBB shows on this visual.
        unsigned long Shown(unsigned long Rgb) const {
            unsigned long Result = 0;
            for (int C = 0; C < 3; ++C) {
                const unsigned long Channel = (Rgb >> (16 - 8 * C)) & 0xFF;
                // Wider than 8 bits, the top 8 read back are the channel's own.
                Result |= (Bits[C] >= 8 ? Channel : Widen(Channel >> (8 - Bits[C]), Bits[C]))
                          << (16 - 8 * C);
            }
            return Result;
        }
        static unsigned long Widen(unsigned long Value, int Bits) {
            if (Bits >= 8)
                return Value >> (Bits - 8);
            unsigned long Wide = 0;
            for (int Shift = 8 - Bits; Shift > -Bits; Shift -= Bits)
                Wide |= Shift >= 0 ? Value << Shift : Value >> -Shift;
            return Wide & 0xFF;
        }
    };

    // The paint box and its balls as they first show: white over at least half of 431 x 338,
    // with black outlines in it; WhiteWithBalls, the balls' colours too.
    static bool WhiteWithOutlines(const TPicture& Picture) {
        return Picture.Count([](unsigned long P) { return P == kWhite; }) > 431L * 338 / 2 &&
               Picture.Count([](unsigned long P) { return P == 0; }) > 0;
    }
    static bool WhiteWithBalls(const TPicture& Picture) {
        return WhiteWithOutlines(Picture) &&
               Picture.Count([](unsigned long P) { return P != 0 && P != kWhite; }) > 0;
    }
    // The balls of a run started from Before to After, Of(Seed) a seed's: those of the first
    // seed whose balls a picture from Look shows within 10 s, as Fits judges (by default
    // Shows: they and only they); none otherwise.
    using TFits = bool (*)(const TPicture&, const std::vector<TBall>&);
    static std::optional<std::vector<TBall>> BallsOfRun(const std::function<TPicture()>& Look,
                                                        unsigned Before, unsigned After,
                                                        std::vector<TBall> (*Of)(unsigned),
                                                        TFits Fits = &XTest::Shows) {
        std::optional<std::vector<TBall>> Balls;
        WaitUntil(
            [&] {
                const TPicture Picture = Look();
                for (unsigned Seed = Before; Seed <= After && !Balls; ++Seed)
                    if (std::vector<TBall> Candidate = Of(Seed); Fits(Picture, Candidate))
                        Balls = std::move(Candidate);
                return Balls.has_value();
            },
            10s);
        return Balls;
    }
    static std::string Hex(unsigned long Rgb) {
        char Text[24];
        std::snprintf(Text, sizeof Text, "#%06lX", Rgb);
        return Text;
    }
    // The picture shows these balls: every colour in it white, black or one of theirs, and the
    // colour of each big enough to show one inside its outline.
    static bool Shows(const TPicture& Picture, const std::vector<TBall>& Balls) {
        std::vector<unsigned long> Colours = {kWhite, 0};
        for (const TBall& Ball : Balls)
            Colours.push_back(Ball.Rgb());
        if (Picture.Pixels.empty() || Picture.Count([&](unsigned long P) {
                return std::find(Colours.begin(), Colours.end(), P) == Colours.end();
            }) > 0)
            return false;
        return std::all_of(Balls.begin(), Balls.end(), [&](const TBall& Ball) {
            return Ball.Radius < 3 ||
                   Picture.Count([&](unsigned long P) { return P == Ball.Rgb(); }) > 0;
        });
    }

    // The window W as it opens: Width x Height at once, then white with the balls in it and
    // no colour but theirs, white and black (a paint box of another colour shows as a fifth,
    // long after the balls' trails have whitened most of it), and the balls moving. Look takes
    // its picture where the test sees it only within another window (a compositor's output);
    // Bound is for each wait.
    void ExpectWhiteWithMovingBalls(Window W, int Width, int Height, Clock::duration Bound,
                                    const std::function<TPicture(Window)>& Look = {}) {
        const auto Picture = [&] { return Look ? Look(W) : Grab(W); };
        const auto BallsColours = [](const TPicture& Shown) {
            std::vector<unsigned long> Colours;
            for (unsigned long P : Shown.Pixels)
                if (P != kWhite && P != 0 &&
                    std::find(Colours.begin(), Colours.end(), P) == Colours.end())
                    Colours.push_back(P);
            return Colours.size();
        };
        TPicture First = Picture();
        EXPECT_EQ(First.Width, Width);
        EXPECT_EQ(First.Height, Height);
        ASSERT_TRUE(WaitUntil(
            [&] {
                First = Picture();
                return WhiteWithBalls(First) && BallsColours(First) <= 4;
            },
            Bound))
            << "never a white window with balls in it and no other colour: "
            << First.Count([](unsigned long P) { return P == kWhite; }) << " white pixels of "
            << First.Pixels.size() << ", " << BallsColours(First) << " other colours";
        EXPECT_TRUE(WaitUntil([&] { return !(Picture() == First); }, Bound))
            << "the balls do not move";
    }

    // Every pixel of the Width x Height at the picture's top left is the colour of the top
    // left pixel of its Scale x Scale block.
    static bool InBlocks(const TPicture& Picture, int Scale, int Width, int Height) {
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X)
                if (Picture.At(X, Y) != Picture.At(X - X % Scale, Y - Y % Scale))
                    return false;
        return true;
    }

    // Resizes W, drawn at Scale, to a size that is no multiple of it: a strip of Scale - 1
    // pixels past the blocks. Until the program has the new size the server shows what it
    // kept, and frames for the old size may come; then the balls are back inside the smaller
    // paint box, the strip is white, and every frame keeps to its blocks, also those in which a
    // ball touches the strip (its outline in the last whole block of a row or a column): frames
    // are looked at until five have (a ball may pass by there before it reaches the edge). There
    // a whole ball shows only its black outline; its colour would be a ball cut by the strip.
    // Bound: for each wait.
    void ExpectAStripPastTheBlocksAfterAResize(Window W, int Scale, Clock::duration Bound) {
        const int K = Scale, Width = 200 * K + K - 1, Height = 150 * K + K - 1;
        XResizeWindow(m_display, W, unsigned(Width), unsigned(Height));
        XFlush(m_display);
        TPicture Picture;
        const auto StripIsWhite = [&] {
            for (int Y = 0; Y < Height; ++Y)
                for (int X = 0; X < Width; ++X)
                    if ((X >= 200 * K || Y >= 150 * K) && Picture.At(X, Y) != kWhite)
                        return false;
            return true;
        };
        // Frames drawn for the old size may still come just after the resize, and show a ball
        // on the strip: the program has the new size once three new pictures in a row show
        // the strip white.
        TPicture Last;
        int WhiteInARow = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                Picture = Grab(W);
                if (Picture == Last)
                    return false;
                Last = Picture;
                const bool White =
                    Picture.Width == Width && Picture.Height == Height && StripIsWhite();
                WhiteInARow = White ? WhiteInARow + 1 : 0;
                return WhiteInARow == 3;
            },
            Bound))
            << "past the blocks: not white";
        // Whether a ball touches the strip; false, with Cut set, where one is cut by it.
        bool Cut = false;
        const auto Touched = [&] {
            bool Outline = false;
            for (int Y = 0; Y < 150 * K; ++Y)
                for (int X = 0; X < 200 * K; ++X)
                    if (X >= 199 * K || Y >= 149 * K) {
                        const unsigned long P = Picture.At(X, Y);
                        Outline = Outline || P == 0;
                        Cut = Cut || (P != 0 && P != kWhite);
                    }
            return Outline && !Cut;
        };
        int Frames = 0;
        int Crossed = 0;
        const auto Until = Clock::now() + Bound;
        for (; Crossed < 5 && Clock::now() < Until; ++Frames) {
            const TPicture Before = Picture;
            ASSERT_TRUE(WaitUntil([&] { return (Picture = Grab(W)) != Before; }, Bound))
                << "no new frame";
            ASSERT_EQ(Picture.Width, Width);
            ASSERT_EQ(Picture.Height, Height);
            const bool Touching = Touched();
            Crossed += Touching;
            ASSERT_FALSE(Cut) << "frame " << Frames << ": a ball cut at the last whole block";
            ASSERT_TRUE(StripIsWhite()) << "frame " << Frames << (Touching ? ", a ball at it" : "");
            ASSERT_TRUE(InBlocks(Picture, K, 200 * K, 150 * K)) << "frame " << Frames;
        }
        EXPECT_EQ(Crossed, 5) << "frames with a ball at the strip, of " << Frames;
    }

    // After the window has grown from its first 431 x 338 (times Scale): what was added, a
    // little past the old edges, is white but for a ball that has crossed into it.
    static bool ABallCrossedIntoTheAddedPart(const TPicture& Picture, int Scale = 1) {
        long White = 0, Area = 0;
        bool Crossed = false;
        for (int Y = 0; Y < Picture.Height; ++Y)
            for (int X = 0; X < Picture.Width; ++X)
                if (X >= 440 * Scale || Y >= 345 * Scale) {
                    ++Area;
                    White += Picture.At(X, Y) == kWhite;
                    Crossed = Crossed || Picture.At(X, Y) == 0;
                }
        return Crossed && White > Area * 9 / 10;
    }

    // Empty when the window cannot be read (gone, or not wholly on the screen). Taken, when
    // given, is set to when the server read the pixels: halfway through the round trip. The
    // colours are what the window's colormap makes of its pixel values, as the server shows
    // them: on a TrueColor visual the values' own, on a DirectColor one what its colour ramp
    // holds (black, where the ramp was never set).
    TPicture Grab(Window W, Clock::time_point* Taken = nullptr) {
        XWindowAttributes Attributes;
        if (!XGetWindowAttributes(m_display, W, &Attributes))
            return {};
        const Clock::time_point Asked = Clock::now();
        XImage* Image = XGetImage(m_display, W, 0, 0, unsigned(Attributes.width),
                                  unsigned(Attributes.height), AllPlanes, ZPixmap);
        if (Taken)
            *Taken = Asked + (Clock::now() - Asked) / 2;
        if (!Image)
            return {};
        TPicture Picture{Attributes.width, Attributes.height, {}, {}};
        const unsigned long Masks[3] = {Attributes.visual->red_mask, Attributes.visual->green_mask,
                                        Attributes.visual->blue_mask};
        for (int C = 0; C < 3; ++C)
            Picture.Bits[C] = __builtin_popcountl(Masks[C]);
        Picture.Pixels.reserve(std::size_t(Picture.Width) * std::size_t(Picture.Height));
        const unsigned long Mask = Masks[0] | Masks[1] | Masks[2];
        // The common layout, 32 bits of this machine's order, read as it is: a test that grabs
        // many pictures a second must leave the CPU to the program.
        const bool Plain = Image->bits_per_pixel == 32 && Image->byte_order == LSBFirst &&
                           std::endian::native == std::endian::little;
        for (int Y = 0; Plain && Y < Picture.Height; ++Y) {
            const auto* Row =
                reinterpret_cast<const std::uint32_t*>(Image->data + Y * Image->bytes_per_line);
            for (int X = 0; X < Picture.Width; ++X)
                Picture.Pixels.push_back(Row[X] & Mask);
        }
        for (int Y = 0; !Plain && Y < Picture.Height; ++Y)
            for (int X = 0; X < Picture.Width; ++X)
                Picture.Pixels.push_back(XGetPixel(Image, X, Y) & Mask);
        XDestroyImage(Image);
        // Each value asked of the colormap once, in one round trip. A picture has few of
        // them, in long runs: the last one found is tried first.
        std::unordered_map<unsigned long, std::size_t> Index;
        std::vector<XColor> Colours;
        unsigned long Last = ~0ul;
        for (unsigned long P : Picture.Pixels)
            if (P != Last && Index.emplace(Last = P, Colours.size()).second) {
                XColor Colour{};
                Colour.pixel = P;
                Colours.push_back(Colour);
            }
        // A colormap gone with its window leaves them black.
        XQueryColors(m_display, Attributes.colormap, Colours.data(), int(Colours.size()));
        std::vector<unsigned long> Rgb(Colours.size());
        for (std::size_t I = 0; I < Colours.size(); ++I)
            Rgb[I] = (unsigned long)(Colours[I].red >> 8) << 16 |
                     (unsigned long)(Colours[I].green >> 8) << 8 | (Colours[I].blue >> 8);
        Last = ~0ul;
        unsigned long LastRgb = 0;
        for (unsigned long& P : Picture.Pixels) {
            if (P != Last) {
                Last = P;
                LastRgb = Rgb[Index[P]];
            }
            P = LastRgb;
        }
        return Picture;
    }

    // The icons W carries (_NET_WM_ICON), in the order set: one after another, each its width,
    // its height, then its pixels as 0xAARRGGBB. The list ends before an icon of no pixels or
    // one whose pixels it does not hold whole; empty where there is none.
    struct TIcon {
        unsigned long Width = 0, Height = 0;
        std::vector<std::uint32_t> Pixels;
        std::uint32_t At(unsigned long X, unsigned long Y) const { return Pixels[Y * Width + X]; }
    };
    std::vector<TIcon> Icons(Window W) {
        Atom Type;
        int Format;
        unsigned long Count = 0, After;
        unsigned char* Data = nullptr;
        std::vector<TIcon> Found;
        if (XGetWindowProperty(m_display, W, XInternAtom(m_display, "_NET_WM_ICON", False), 0,
                               1 << 16, False, XA_CARDINAL, &Type, &Format, &Count, &After,
                               &Data) != Success ||
            !Data)
            return Found;
        // Xlib hands 32-bit items over as longs, sign-extended.
        const auto* Item = reinterpret_cast<const unsigned long*>(Data);
        for (unsigned long I = 0; I + 2 <= Count;) {
            TIcon Icon{Item[I], Item[I + 1], {}};
            if (Icon.Width == 0 || Icon.Height == 0 || Icon.Width > Count || Icon.Height > Count ||
                I + 2 + Icon.Width * Icon.Height > Count)
                break;
            for (unsigned long P = 0; P < Icon.Width * Icon.Height; ++P)
                Icon.Pixels.push_back(std::uint32_t(Item[I + 2 + P] & 0xFFFFFFFFu));
            I += 2 + Icon.Width * Icon.Height;
            Found.push_back(std::move(Icon));
        }
        XFree(Data);
        return Found;
    }

    // What a window manager sends when the user clicks the close button.
    void RequestClose(Window W) {
        XEvent Event{};
        Event.xclient.type = ClientMessage;
        Event.xclient.window = W;
        Event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        Event.xclient.format = 32;
        Event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        Event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, W, False, NoEventMask, &Event);
        XFlush(m_display);
    }

    // Waits for the program to end, closing each message box it shows on the way; its status.
    // Boxes, when given, counts the boxes closed.
    std::optional<int> WaitClosingMessageBoxes(TProgram& Program, Clock::duration Bound,
                                               int* Boxes = nullptr) {
        std::optional<int> Ended;
        std::vector<Window> Closed;
        WaitUntil(
            [&] {
                Ended = Program.Wait(0s);
                if (Ended)
                    return true;
                if (const Window Box = FindWindow(Program, "pelotas", 0s, false)) {
                    RequestClose(Box);
                    if (std::find(Closed.begin(), Closed.end(), Box) == Closed.end())
                        Closed.push_back(Box);
                }
                return false;
            },
            Bound);
        if (Boxes)
            *Boxes = int(Closed.size());
        return Ended;
    }

    std::unique_ptr<TServer> m_server;
    Display* m_display = nullptr;

private:
    const bool m_ownServer;

    // The first window called Caption at Parent or below it.
    Window FindBelow(Window Parent, pid_t Pid, const char* Caption, bool OfProgram) {
        Window Root, Up, *Children = nullptr;
        unsigned Count = 0;
        if (!XQueryTree(m_display, Parent, &Root, &Up, &Children, &Count))
            return 0;
        Window Found = 0;
        for (unsigned I = 0; I < Count && !Found; ++I) {
            // The name's bytes, whatever its type: a window may be named in the locale's
            // encoding, which XFetchName does not read.
            XTextProperty Name{};
            XWindowAttributes Attributes;
            if (XGetWMName(m_display, Children[I], &Name) && Name.value) {
                if (Name.format == 8 &&
                    std::string_view(reinterpret_cast<const char*>(Name.value), Name.nitems) ==
                        Caption &&
                    (!OfProgram || PidOf(Children[I]) == Pid) &&
                    XGetWindowAttributes(m_display, Children[I], &Attributes) &&
                    Attributes.map_state == IsViewable)
                    Found = Children[I];
                XFree(Name.value);
            }
            if (!Found)
                Found = FindBelow(Children[I], Pid, Caption, OfProgram);
        }
        if (Children)
            XFree(Children);
        return Found;
    }
};

} // namespace xharness
