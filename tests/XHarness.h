#pragma once

// Driving the real program under an X server: starting it, finding its window, reading its
// pixels, asking it to close.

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

namespace xharness {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr unsigned long kWhite = 0xFFFFFF;

template <class F> inline bool WaitUntil(F Condition, Clock::duration Bound) {
    const auto Deadline = Clock::now() + Bound;
    while (!Condition()) {
        if (Clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The built program, or another copy of it named by PELOTAS_BINARY (the installed one).
inline const char* ProgramPath() {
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

// A test with its own connection to the X server the suite runs in.
class XTest : public testing::Test {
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

} // namespace xharness
