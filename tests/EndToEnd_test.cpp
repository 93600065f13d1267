// The real program under the X server the suite runs in (Xvfb): its window, its balls, and how
// it ends.

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Status) that gtest's own names would collide with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long kWhite = 0xFFFFFF;

template <class F> bool WaitUntil(F Condition, Clock::duration Bound) {
    const auto Deadline = Clock::now() + Bound;
    while (!Condition()) {
        if (Clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The built program, or another copy of it named by PELOTAS_BINARY (the installed one).
const char* ProgramPath() {
    const char* Path = std::getenv("PELOTAS_BINARY");
    return Path && *Path ? Path : PELOTAS_BUILT_BINARY;
}

// The program, started with the environment given; killed if a test leaves it running.
class TProgram {
public:
    explicit TProgram(std::vector<std::string> Environment = CurrentEnvironment()) {
        int Pipe[2];
        EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
        std::vector<char*> Env;
        for (std::string& Variable : Environment)
            Env.push_back(Variable.data());
        Env.push_back(nullptr);
        char* Argv[] = {const_cast<char*>(ProgramPath()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, ProgramPath(), &Actions, nullptr, Argv, Env.data()), 0);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        m_stderr = Pipe[0];
        fcntl(m_stderr, F_SETFL, O_NONBLOCK); // reading must never hang a test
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

    static std::vector<std::string> CurrentEnvironment() {
        std::vector<std::string> Environment;
        for (char** Variable = environ; *Variable; ++Variable)
            Environment.emplace_back(*Variable);
        return Environment;
    }

private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    std::optional<int> m_status;
};

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        m_display = XOpenDisplay(nullptr);
        // A window that has just gone away is not the test's failure to report.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (!m_display)
            GTEST_SKIP() << "no X display (run the suite under xvfb-run, as make test does)";
    }
    void TearDown() override {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // The program's top-level window called Caption, once it is mapped. Tests may run side by
    // side on one display, so the window must also carry the program's process id.
    Window FindWindow(const TProgram& Program, const char* Caption, Clock::duration Bound = 10s) {
        Window Found = 0;
        WaitUntil(
            [&] {
                Window Root, Parent, *Children = nullptr;
                unsigned Count = 0;
                XQueryTree(m_display, DefaultRootWindow(m_display), &Root, &Parent, &Children,
                           &Count);
                for (unsigned I = 0; I < Count && !Found; ++I) {
                    char* Name = nullptr;
                    XWindowAttributes Attributes;
                    if (XFetchName(m_display, Children[I], &Name) && Name) {
                        if (std::strcmp(Name, Caption) == 0 &&
                            PidOf(Children[I]) == Program.Pid() &&
                            XGetWindowAttributes(m_display, Children[I], &Attributes) &&
                            Attributes.map_state == IsViewable)
                            Found = Children[I];
                        XFree(Name);
                    }
                }
                if (Children)
                    XFree(Children);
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

    struct TPicture {
        int Width = 0, Height = 0;
        std::vector<unsigned long> Pixels;
        bool operator==(const TPicture&) const = default;
        long Count(auto Predicate) const {
            long N = 0;
            for (unsigned long P : Pixels)
                N += Predicate(P);
            return N;
        }
    };

    TPicture Grab(Window W) {
        XWindowAttributes Attributes;
        XGetWindowAttributes(m_display, W, &Attributes);
        TPicture Picture{Attributes.width, Attributes.height, {}};
        XImage* Image = XGetImage(m_display, W, 0, 0, unsigned(Attributes.width),
                                  unsigned(Attributes.height), AllPlanes, ZPixmap);
        if (!Image)
            return Picture;
        for (int Y = 0; Y < Picture.Height; ++Y)
            for (int X = 0; X < Picture.Width; ++X)
                Picture.Pixels.push_back(XGetPixel(Image, X, Y) & 0xFFFFFF);
        XDestroyImage(Image);
        return Picture;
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

    Display* m_display = nullptr;
};

TEST_F(EndToEnd, ShowsWhiteWindowWithMovingBallsAndClosesWithStatusZero) {
    TProgram Program;
    const Window W = FindWindow(Program, "Ventana principal");
    ASSERT_NE(W, 0u) << Program.Stderr();

    XWindowAttributes Attributes;
    XGetWindowAttributes(m_display, W, &Attributes);
    EXPECT_EQ(Attributes.width, 431);
    EXPECT_EQ(Attributes.height, 338);

    // White background, black outlines, and ball colours.
    TPicture First;
    const auto Painted = [](const TPicture& Picture) {
        return Picture.Count([](unsigned long P) { return P == kWhite; }) > 431L * 338 / 2 &&
               Picture.Count([](unsigned long P) { return P == 0; }) > 0 &&
               Picture.Count([](unsigned long P) { return P != 0 && P != kWhite; }) > 0;
    };
    ASSERT_TRUE(WaitUntil([&] { return Painted(First = Grab(W)); }, 5s))
        << "never a white window with balls in it";
    EXPECT_TRUE(WaitUntil([&] { return !(Grab(W) == First); }, 5s)) << "the balls do not move";

    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
}

TEST_F(EndToEnd, TheWindowCarriesTheIconAndTheProgramsClass) {
    TProgram Program;
    const Window W = FindWindow(Program, "Ventana principal");
    ASSERT_NE(W, 0u);

    Atom Type;
    int Format;
    unsigned long Count, After;
    unsigned char* Data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_display, W, XInternAtom(m_display, "_NET_WM_ICON", False), 0,
                                 4096, False, XA_CARDINAL, &Type, &Format, &Count, &After, &Data),
              Success);
    ASSERT_NE(Data, nullptr) << "no _NET_WM_ICON";
    const auto* Icon = reinterpret_cast<const unsigned long*>(Data);
    ASSERT_EQ(Count, 2u + 32u * 32u);
    EXPECT_EQ(Icon[0], 32u);
    EXPECT_EQ(Icon[1], 32u);
    // Xlib hands 32-bit items over as longs, sign-extended.
    const auto Alpha = [&](int X, int Y) { return (Icon[2 + Y * 32 + X] & 0xFFFFFFFFu) >> 24; };
    EXPECT_EQ(Alpha(0, 0), 0u) << "transparent corner";
    EXPECT_EQ(Alpha(16, 16), 0xFFu) << "opaque middle";
    XFree(Data);

    XClassHint Class{};
    ASSERT_TRUE(XGetClassHint(m_display, W, &Class));
    EXPECT_STREQ(Class.res_name, "pelotas");
    EXPECT_STREQ(Class.res_class, "pelotas");
    XFree(Class.res_name);
    XFree(Class.res_class);
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
}

TEST_F(EndToEnd, BallsFollowTheWindowWhenItGrows) {
    TProgram Program;
    const Window W = FindWindow(Program, "Ventana principal");
    ASSERT_NE(W, 0u);
    XResizeWindow(m_display, W, 800, 600);
    XFlush(m_display);
    // A ball crosses the whole width in well under two seconds, so every ball is soon seen in
    // the part that was added, right of the old edge or below it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const TPicture Picture = Grab(W);
            if (Picture.Width != 800)
                return false;
            for (int Y = 0; Y < Picture.Height; ++Y)
                for (int X = 0; X < Picture.Width; ++X)
                    if ((X >= 440 || Y >= 345) && Picture.Pixels[std::size_t(Y * 800 + X)] == 0)
                        return true;
            return false;
        },
        10s));
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
}

// Presents race resizes: a rectangle drawn for the old size must not reach the new window.
TEST_F(EndToEnd, SurvivesABurstOfResizesAndStillClosesAtOnce) {
    TProgram Program;
    const Window W = FindWindow(Program, "Ventana principal");
    ASSERT_NE(W, 0u);
    unsigned Seed = 1;
    for (int I = 0; I < 150; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        const unsigned Width = I % 10 == 0 ? 1 : 1 + (Seed >> 8) % 900;
        const unsigned Height = I % 10 == 5 ? 1 : 1 + (Seed >> 18) % 700;
        XResizeWindow(m_display, W, Width, Height);
        XFlush(m_display);
        if (I % 3 == 0)
            std::this_thread::sleep_for(2ms); // let some presents fall between the resizes
    }
    XResizeWindow(m_display, W, 431, 338);
    XFlush(m_display);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const TPicture Picture = Grab(W);
            return Picture.Width == 431 && Picture.Count([](unsigned long P) { return P == 0; });
        },
        5s));
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

TEST_F(EndToEnd, SigtermAndSigintCloseInOrderWithStatusZero) {
    for (int Signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(Signal));
        TProgram Program;
        ASSERT_NE(FindWindow(Program, "Ventana principal"), 0u);
        kill(Program.Pid(), Signal);
        EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
    }
}

TEST(WithoutDisplay, SaysSoAndExitsWithStatusOne) {
    std::vector<std::string> Environment;
    for (const std::string& Variable : TProgram::CurrentEnvironment())
        if (Variable.rfind("DISPLAY=", 0) != 0 && Variable.rfind("WAYLAND_DISPLAY=", 0) != 0)
            Environment.push_back(Variable);
    for (const char* Display : {"", "DISPLAY=:4242"}) {
        SCOPED_TRACE(Display);
        std::vector<std::string> With = Environment;
        if (*Display)
            With.emplace_back(Display);
        TProgram Program(With);
        EXPECT_EQ(Program.Wait(5s), std::optional<int>(1));
        const std::string Message = Program.Stderr();
        EXPECT_EQ(Message.rfind("pelotas: cannot open display: ", 0), 0u) << Message;
        EXPECT_EQ(Message.find('\n'), Message.size() - 1) << "one line: " << Message;
    }
}

} // namespace
