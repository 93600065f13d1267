// The program on the displays its users have: X servers of every depth a TrueColor visual comes
// in, without shared memory, over TCP, nested in another; one on which nothing can be shown; a
// window destroyed by another program, a server that stops answering, a thread or the memory
// for a bigger window that cannot be had. Each shows the balls, or says why in one line.

#include "Balls.h"
#include "Compositor.h"
#include "XHarness.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/resource.h>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

class Displays : public XTest {
protected:
    // The seed among Seeds whose balls the picture shows, exactly as the visual shows their
    // colours: white all around, black outlines, each ball's own colour inside, and not one
    // pixel of any other colour.
    static std::optional<unsigned> SeedShown(const TPicture& Picture,
                                             const std::vector<unsigned>& Seeds) {
        if (Picture.Pixels.empty())
            return std::nullopt;
        const unsigned long White = Picture.Shown(0xFFFFFF), Black = Picture.Shown(0);
        for (unsigned Seed : Seeds) {
            std::vector<unsigned long> Required;
            for (const TBall& Ball : BallsOf(Seed))
                if (Ball.Radius >= 3) // smaller ones may be all outline
                    Required.push_back(Picture.Shown(Ball.Rgb()));
            const bool Whole =
                std::all_of(Required.begin(), Required.end(), [&](unsigned long Colour) {
                    return Picture.Count([&](unsigned long P) { return P == Colour; }) > 0;
                });
            if (OnlyColoursOf(Picture, Seed) && Whole && Picture.Count([&](unsigned long P) {
                    return P == White;
                }) > long(Picture.Pixels.size() / 2) &&
                Picture.Count([&](unsigned long P) { return P == Black; }) > 0)
                return Seed;
        }
        return std::nullopt;
    }

    // No pixel but white, black and the colours of the balls of Seed.
    static bool OnlyColoursOf(const TPicture& Picture, unsigned Seed) {
        std::vector<unsigned long> Allowed = {Picture.Shown(0xFFFFFF), Picture.Shown(0)};
        for (const TBall& Ball : BallsOf(Seed))
            Allowed.push_back(Picture.Shown(Ball.Rgb()));
        return Picture.Count([&](unsigned long P) {
            return std::find(Allowed.begin(), Allowed.end(), P) == Allowed.end();
        }) == 0;
    }
};

struct TServerCase {
    const char* Name;
    std::vector<std::string> Server;
    const char* Host; // to reach the server over TCP
};

void PrintTo(const TServerCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DisplaysShowTheBalls : public Displays, public testing::WithParamInterface<TServerCase> {};

TEST_P(DisplaysShowTheBalls, ExactlyInTheirColoursAndCloseWithStatusZero) {
    const std::string Name = StartServer(GetParam().Server, GetParam().Host);
    ASSERT_NE(Name, "");
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(TProgram::EnvironmentFor(Name));
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u) << Program.Stderr();
    const unsigned After = unsigned(std::time(nullptr));
    // On any other class a colour ramp stands between the pixels read here and what is seen.
    XWindowAttributes Attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
    EXPECT_EQ(Attributes.visual->c_class, TrueColor);
    std::vector<unsigned> Seeds;
    for (unsigned Seed = Before; Seed <= After; ++Seed)
        Seeds.push_back(Seed);
    TPicture Last;
    std::optional<unsigned> Seed;
    EXPECT_TRUE(
        WaitUntil([&] { return (Seed = SeedShown(Last = Grab(W), Seeds)).has_value(); }, 10s))
        << "not the four balls in their colours; "
        << Last.Count([](unsigned long P) { return P != 0 && P != kWhite; })
        << " coloured pixels, bits " << Last.Bits[0] << "/" << Last.Bits[1] << "/" << Last.Bits[2];
    if (Seed) {
        // What the server shows before a present reaches the window: its background, the
        // paint box's white as this visual stores it (a present may put balls back meanwhile).
        XClearArea(m_display, W, 0, 0, 0, 0, False);
        XSync(m_display, False);
        EXPECT_TRUE(OnlyColoursOf(Grab(W), *Seed)) << "the window's background is not white";
    }
    RequestClose(W);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

std::vector<std::string> Xvfb(const char* Depth, std::vector<std::string> More = {}) {
    std::vector<std::string> Command = {"Xvfb", "-screen", "0", std::string("800x600x") + Depth};
    Command.insert(Command.end(), More.begin(), More.end());
    return Command;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DisplaysShowTheBalls,
    testing::Values(
        TServerCase{"Depth15", Xvfb("15", {"-nolisten", "tcp"}), ""},
        TServerCase{"Depth16", Xvfb("16", {"-nolisten", "tcp"}), ""},
        TServerCase{"Depth24", Xvfb("24", {"-nolisten", "tcp"}), ""},
        TServerCase{"Depth30", Xvfb("30", {"-nolisten", "tcp"}), ""},
        // Without Composite's 32-bit visual: only 10 bits a channel to draw with.
        TServerCase{"Depth30Only", Xvfb("30", {"-nolisten", "tcp", "-extension", "Composite"}), ""},
        TServerCase{"WithoutSharedMemory",
                    Xvfb("24", {"-nolisten", "tcp", "-extension", "MIT-SHM"}), ""},
        TServerCase{"OverTcp", Xvfb("24", {"-listen", "tcp"}), "localhost"},
        // Inside a window of the suite's own server.
        TServerCase{"Nested", {"Xephyr", "-screen", "800x600", "-nolisten", "tcp"}, ""}),
    [](const testing::TestParamInfo<TServerCase>& Info) { return std::string(Info.param.Name); });

// How the desktop asks for a scale, and the scale the window is to be shown at.
struct TScaleCase {
    const char* Name;
    std::vector<std::string> Environment;
    const char* Resources; // the root window's, as xrdb sets them; null for none
    int Scale;             // the window's: the one asked for where the screen holds it
    const char* Screen = "2000x1500x24";
    int Left = -1, Top = -1; // where it opens; -1: the layout's place times the scale
};

void PrintTo(const TScaleCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DisplaysScale : public Displays, public testing::WithParamInterface<TScaleCase> {
protected:
    // The shortest run of black within a row: an outline's width.
    static int ThinnestOutline(const TPicture& Picture) {
        int Thinnest = Picture.Width;
        for (int Y = 0; Y < Picture.Height; ++Y)
            for (int X = 0, Run = 0; X <= Picture.Width; ++X) {
                if (X < Picture.Width && Picture.At(X, Y) == 0) {
                    ++Run;
                    continue;
                }
                if (Run > 0)
                    Thinnest = std::min(Thinnest, Run);
                Run = 0;
            }
        return Thinnest;
    }
};

// Each of the form's pixels is a block of Scale x Scale screen pixels, the balls and their
// speed in the form's pixels as at scale 1: the window opens at Scale times the layout's place
// and client size, no block has two colours, the thinnest outline is Scale wide. A resize gives
// the paint box the client size over Scale, with the strip past the last whole block white.
// On a screen too small for the scale asked for, the scale is the largest the screen holds.
TEST_P(DisplaysScale, ShowsEachPixelAsABlockOfTheDesktopsScale) {
    const TScaleCase& Case = GetParam();
    const int K = Case.Scale;
    const std::string Name = StartServer({"Xvfb", "-screen", "0", Case.Screen, "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    if (Case.Resources) {
        XChangeProperty(m_display, DefaultRootWindow(m_display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(Case.Resources),
                        int(std::strlen(Case.Resources)));
        XSync(m_display, False);
    }
    TProgram Program(TProgram::EnvironmentFor(Name, Case.Environment));
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u) << Program.Stderr();
    XWindowAttributes Attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
    EXPECT_EQ(Attributes.width, 431 * K);
    EXPECT_EQ(Attributes.height, 338 * K);
    EXPECT_EQ(Attributes.x, Case.Left < 0 ? 215 * K : Case.Left);
    EXPECT_EQ(Attributes.y, Case.Top < 0 ? 153 * K : Case.Top);

    TPicture Picture;
    ASSERT_TRUE(WaitUntil([&] {
        Picture = Grab(W);
        return Picture.Count([](unsigned long P) { return P == 0; }) > 0;
    })) << "no ball";
    EXPECT_TRUE(InBlocks(Picture, K, Picture.Width, Picture.Height));
    EXPECT_EQ(ThinnestOutline(Picture), K);

    ExpectAStripPastTheBlocksAfterAResize(W, K, 10s);

    RequestClose(W);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DisplaysScale,
    testing::Values(
        TScaleCase{"Unscaled", {}, nullptr, 1},
        TScaleCase{"GdkScale2", {"GDK_SCALE=2"}, nullptr, 2},
        TScaleCase{"GdkScale3", {"GDK_SCALE=3"}, nullptr, 3},
        TScaleCase{"XftDpi192", {}, "Xft.dpi:\t192\n", 2},
        TScaleCase{"XftDpi144", {}, "Xft.dpi:\t144\nXft.antialias:\t1\n", 1},
        TScaleCase{"GdkScaleBeforeXftDpi", {"GDK_SCALE=1"}, "Xft.dpi:\t192\n", 1},
        TScaleCase{"GdkScale2On800x600", {"GDK_SCALE=2"}, nullptr, 1, "800x600x24"},
        // Moved back as far as it then fits: 1280 - 862.
        TScaleCase{"GdkScale3On1280x1024", {"GDK_SCALE=3"}, nullptr, 2, "1280x1024x24", 418},
        TScaleCase{"XftDpi288On1024x768", {}, "Xft.dpi:\t288\n", 2, "1024x768x24", 162, 92}),
    [](const testing::TestParamInfo<TScaleCase>& Info) { return std::string(Info.param.Name); });

// A screen that Xinerama joins from two heads of different sizes, nested in the suite's server
// (RANDR there lists only the first head), and a scale asked for that the head of the form's
// place cannot hold: the window opens wholly on that head, at the scale that fits it.
TEST_F(Displays, OnXineramaHeadsOfTwoSizesTheWindowOpensWhollyOnOne) {
    const std::string Name = StartServer(
        {"Xephyr", "+xinerama", "-screen", "640x480", "-screen", "1280x1024", "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(TProgram::EnvironmentFor(Name, {"GDK_SCALE=2"}));
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u) << Program.Stderr();
    XWindowAttributes Attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
    // On the head of 640 x 480 at the screen's corner, moved back onto it.
    EXPECT_EQ(Attributes.width, 431);
    EXPECT_EQ(Attributes.height, 338);
    EXPECT_EQ(Attributes.x, 640 - 431);
    EXPECT_EQ(Attributes.y, 480 - 338);
    std::vector<unsigned> Seeds;
    for (unsigned Seed = Before; Seed <= unsigned(std::time(nullptr)); ++Seed)
        Seeds.push_back(Seed);
    EXPECT_TRUE(WaitUntil([&] { return SeedShown(Grab(W), Seeds).has_value(); }, 10s))
        << "not the four balls in their colours";
    RequestClose(W);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

TEST_F(Displays, AServerWithNothingToShowThemOnIsSaidInOneLine) {
    // Pseudo-colour by default; its one TrueColor visual has a layout no one draws.
    const std::string Name = StartServer(Xvfb("8", {"-nolisten", "tcp"}));
    ASSERT_NE(Name, "");
    TProgram Program(TProgram::EnvironmentFor(Name));
    EXPECT_EQ(Program.Wait(5s), std::optional<int>(1));
    EXPECT_EQ(Program.Stderr(), "pelotas: cannot show the window: the display " + Name +
                                    " has no TrueColor visual the balls can be drawn on\n");
}

// An authority file of Entries, each the cookie for one display number ("": any), as xauth
// writes them.
void WriteAuthority(const std::string& Path, const std::vector<std::string>& Numbers) {
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    const auto Counted = [&](const std::string& Text) {
        File.put(char(Text.size() >> 8)).put(char(Text.size() & 0xFF)) << Text;
    };
    for (const std::string& Number : Numbers) {
        File.put(char(0xFF)).put(char(0xFF)); // any address
        Counted("");
        Counted(Number);
        Counted("MIT-MAGIC-COOKIE-1");
        Counted("0123456789abcdef");
    }
}

// Why a display cannot be opened, each reason the system or Xlib gives named, the whole line
// compared: a server that refuses the connection for want of its cookie (the authority file
// named is none, is too large, holds zeros, or has no entry for it), no descriptor left to
// connect with, a screen the server does not have, and no server at all, which alone is a
// guess.
TEST_F(Displays, WhyADisplayCannotBeOpenedIsSaidInOneLine) {
    const std::string Directory = testing::TempDir();
    const std::string Cookies = Directory + "pelotas-cookies", Zeros = Directory + "pelotas-zeros",
                      Huge = Directory + "pelotas-huge", Other = Directory + "pelotas-other";
    WriteAuthority(Cookies, {""});
    std::ofstream(Zeros, std::ios::binary) << std::string(3000, '\0');
    std::filesystem::resize_file(
        (std::ofstream(Huge, std::ios::binary).close(), std::filesystem::path(Huge)), 100000000);
    const std::string Refused = "Authorization required, but no authorization protocol specified";
    struct TCase {
        const char* Name;
        bool Cookie;                          // the server takes only clients with Cookies
        std::vector<std::string> Environment; // the program's, besides DISPLAY
        std::vector<std::string> Wrapper;
        // For the program: "" the server's name, ".2" it with a screen, "none" a number no
        // server holds.
        std::string Display;
        std::function<std::string(const std::string& Name)> Why;
    };
    const TCase Cases[] = {
        {"an authority file that is not there",
         true,
         {"XAUTHORITY=/nonexistent"},
         {},
         "",
         [&](const std::string&) {
             return Refused + "; the authority file /nonexistent cannot be read: No such file "
                              "or directory";
         }},
        {"an authority file of 100 MB of zeros",
         true,
         {"XAUTHORITY=" + Huge},
         {},
         "",
         [&](const std::string&) {
             return Refused + "; the authority file " + Huge + " is too large to be one";
         }},
        {"an authority file of zeros",
         true,
         {"XAUTHORITY=" + Zeros},
         {},
         "",
         [&](const std::string&) { return Refused + "; " + Zeros + " is not an authority file"; }},
        {"an authority file for another display",
         true,
         {"XAUTHORITY=" + Other},
         {},
         "",
         [&](const std::string& Name) {
             return Refused + "; the authority file " + Other + " has no entry for display " +
                    Name.substr(1);
         }},
        {"no descriptor left (ulimit -n 4)",
         false,
         {},
         {"prlimit", "--nofile=4:4", "--"},
         "",
         [](const std::string&) { return std::string("Too many open files"); }},
        {"a screen the server does not have",
         false,
         {},
         {},
         ".2",
         [](const std::string& Name) {
             return "the display " + Name + " has no screen 2, only screen 0";
         }},
        {"no server",
         false,
         {},
         {},
         "none",
         [](const std::string&) { return std::string("perhaps no X server answers there"); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
#ifdef PELOTAS_SANITIZED
        // The sanitizers' runtime needs descriptors of its own (UBSan reads memory through a
        // pipe to check a virtual call), and with none left it reports the program's first.
        if (!Case.Wrapper.empty()) {
            std::printf("%s: the plain build checks this\n", Case.Name);
            continue;
        }
#endif
        std::vector<std::string> Server = Xvfb("24", {"-nolisten", "tcp"});
        if (Case.Cookie)
            Server.insert(Server.end(), {"-auth", Cookies});
        std::string Name;
        if (Case.Display == "none") {
            // The highest number nothing holds: the tests' own servers take the lowest.
            int Free = kLastDisplay;
            while (Free > 0 && DisplayTaken(Free))
                --Free;
            Name = ":" + std::to_string(Free);
        } else {
            StartServer(Server);
            ASSERT_TRUE(this->Server().Started());
            Name = this->Server().Name();
        }
        WriteAuthority(Other, {std::to_string(std::stoi(Name.substr(1)) + 1)});
        const std::string Display = Case.Display == "none" ? Name : Name + Case.Display;
        // The case's variables in place of the suite's own (xvfb-run sets XAUTHORITY).
        std::vector<std::string> Environment = TProgram::EnvironmentFor(Display);
        for (const std::string& Variable : Case.Environment)
            std::erase_if(Environment, [&](const std::string& Had) {
                return Had.rfind(Variable.substr(0, Variable.find('=') + 1), 0) == 0;
            });
        Environment.insert(Environment.end(), Case.Environment.begin(), Case.Environment.end());
        TProgram Program(Environment, TProgram::kWithStderr, Case.Wrapper);
        EXPECT_EQ(Program.Wait(10s), std::optional<int>(1));
        EXPECT_EQ(Program.Stderr(),
                  "pelotas: cannot open display: " + Display + " (" + Case.Why(Name) + ")\n");
        ASSERT_TRUE(Connect(""));
    }
    for (const std::string& File : {Cookies, Zeros, Huge, Other})
        std::filesystem::remove(File);
}

// What kill-window tools and crashing window managers do. Xlib's own error handler would exit
// from inside Xlib, sometimes while the drawing lock is held, and the program hung at exit.
TEST_F(Displays, AWindowDestroyedByAnotherProgramEndsItInOrderEveryTime) {
    const int Runs = 200;
    Clock::duration Slowest{};
    for (int I = 0; I < Runs; ++I) {
        SCOPED_TRACE("run " + std::to_string(I));
        // Now and then with standard error closed, where a word written to it would go into
        // the X connection if that took descriptor 2.
        const bool Stdio = I % 10 != 9;
        TProgram Program(TProgram::CurrentEnvironment(),
                         Stdio ? TProgram::kWithStderr : TProgram::kWithoutStderr);
        const Window W = FindWindow(Program, kCaption);
        ASSERT_NE(W, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(I % 7 * 3)); // mid-present or not
        const auto Destroyed = Clock::now();
        XDestroyWindow(m_display, W);
        XFlush(m_display);
        ASSERT_EQ(Program.Wait(2s), std::optional<int>(0)) << "a hang or a crash";
        Slowest = std::max(Slowest, Clock::now() - Destroyed);
        if (Stdio) {
            ASSERT_EQ(Program.Stderr(), "pelotas: the window was destroyed by another program\n");
        }
    }
    std::printf("%d windows destroyed; slowest exit %ld ms after\n", Runs, Milliseconds(Slowest));
}

// Whether the program has a socket open: its display's connection, once it has connected.
bool HasASocket(pid_t Pid) {
    std::error_code Error;
    for (const auto& Entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Error)) {
        std::error_code Unread;
        if (std::filesystem::read_symlink(Entry.path(), Unread).string().rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

// The memory the system has left for a new program, in KiB; -1 where it does not say.
long AvailableKiB() {
    std::ifstream File("/proc/meminfo");
    for (std::string Line; std::getline(File, Line);)
        if (Line.rfind("MemAvailable:", 0) == 0)
            return std::stol(Line.substr(13));
    return -1;
}

// A stop signal ends the program whatever holds it up: a server that has stopped answering
// holds it past the deadline, while the display opens (Xlib's words then go into a pipe of the
// program's own, but the line does not) or once the window is up, and it says so; its own
// work, laying out the frames of a window made huge, is no display that does not answer, and
// it ends in order once that is done.
TEST_F(Displays, AStopSignalEndsItWhateverHoldsItUp) {
    enum class THeld { kServerStoppedAtStartUp, kServerStopped, kHugeFrame };
    struct TCase {
        const char* Name;
        THeld Held;
        int Signal;
        int Exit;
        const char* Said;
    };
    const TCase Cases[] = {
        {"the server stopped while the display opens, SIGTERM", THeld::kServerStoppedAtStartUp,
         SIGTERM, 1, "pelotas: the display does not answer\n"},
        {"the server stopped while the display opens, SIGINT", THeld::kServerStoppedAtStartUp,
         SIGINT, 1, "pelotas: the display does not answer\n"},
        {"the server stopped, SIGTERM", THeld::kServerStopped, SIGTERM, 1,
         "pelotas: the display does not answer\n"},
        {"the server stopped, SIGINT", THeld::kServerStopped, SIGINT, 1,
         "pelotas: the display does not answer\n"},
        {"a frame of 20000 x 20000 laid out, SIGTERM", THeld::kHugeFrame, SIGTERM, 0, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
#ifdef PELOTAS_SANITIZED
        // A sanitizer's runtime runs a signal's handler only once the thread it came to calls
        // into the runtime again, and Xlib, waiting within XOpenDisplay on a stopped server,
        // may never do so.
        if (Case.Held == THeld::kServerStoppedAtStartUp) {
            std::printf("%s: the plain build checks this\n", Case.Name);
            continue;
        }
#endif
        // Two frames of 1.6 GB: the paint box and the memory shared with the server.
        if (Case.Held == THeld::kHugeFrame && AvailableKiB() < 6L * 1024 * 1024) {
            std::printf("%s: left out, for it takes 3.2 GB and %ld MiB are available\n", Case.Name,
                        AvailableKiB() / 1024);
            continue;
        }
        const std::string Name = StartServer(Xvfb("24", {"-nolisten", "tcp"}));
        ASSERT_NE(Name, "");
        std::optional<TProgram> Program;
        if (Case.Held == THeld::kServerStoppedAtStartUp) {
            ASSERT_TRUE(Connect("")); // our own connection would wait on the stopped server too
            Server().Stop();
            Program.emplace(TProgram::EnvironmentFor(Name));
            // Connected, and waiting for the server's first answer within XOpenDisplay.
            ASSERT_TRUE(WaitUntil([&] { return HasASocket(Program->Pid()); }, 10s))
                << Program->Stderr();
        } else {
            Program.emplace(TProgram::EnvironmentFor(Name));
            const Window W = FindWindow(*Program, kCaption);
            ASSERT_NE(W, 0u) << Program->Stderr();
            if (Case.Held == THeld::kServerStopped) {
                ASSERT_TRUE(Connect(""));
                std::this_thread::sleep_for(50ms);
                Server().Stop();
            } else {
                const long Small = StatusKiB(Program->Pid(), "VmRSS:");
                XResizeWindow(m_display, W, 20000, 20000);
                XFlush(m_display);
                // At work on the first of its huge frames.
                ASSERT_TRUE(WaitUntil(
                    [&] { return StatusKiB(Program->Pid(), "VmRSS:") > Small + 256 * 1024; }, 10s))
                    << Program->Stderr();
            }
        }
        const auto Sent = Clock::now();
        kill(Program->Pid(), Case.Signal);
        // Instrumented by a sanitizer, laying out the huge frames takes most of a minute.
        EXPECT_EQ(Program->Wait(180s), std::optional<int>(Case.Exit));
        std::printf("%s: exit %ld ms after the signal\n", Case.Name,
                    Milliseconds(Clock::now() - Sent));
        EXPECT_EQ(Program->Stderr(), Case.Said);
    }
}

// PELOTAS_FAIL_THREAD=N makes the Nth thread the process starts fail to start; the program
// starts none of its own before the balls'.
TEST_F(Displays, ABallThatCannotBeStartedStopsTheOthersAndIsSaidInOneLine) {
    for (int Failing : {1, 3}) {
        SCOPED_TRACE("ball " + std::to_string(Failing));
        TProgram Program(
            WithFailingThread(TProgram::EnvironmentFor(std::getenv("DISPLAY")), Failing));
        EXPECT_EQ(WaitClosingMessageBoxes(Program, 10s), std::optional<int>(1));
        EXPECT_EQ(Program.Stderr(),
                  "pelotas: cannot start a ball: Resource temporarily unavailable\n");
    }
}

TEST_F(Displays, AWindowTooBigForTheMemoryLeftEndsItInOneLine) {
#ifdef PELOTAS_SANITIZED
    GTEST_SKIP()
        << "the sanitizers reserve terabytes of address space; the plain build checks this";
#endif
    TProgram Program;
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u);
    // Room for the error box, its fonts and the line, but not for a frame of 3840 x 2160,
    // which takes 32 MiB. The room is counted in memory the program has made writable for
    // itself, not in address space: each ball's thread reserves 64 MiB of address space for
    // its own heap at its first allocation (128 MiB for a moment, while it aligns it), which
    // may come before or after the reading, and an address-space limit taken at the wrong
    // moment left room for the frames.
    const long Used = StatusKiB(Program.Pid(), "VmData:");
    ASSERT_GT(Used, 0);
    const rlim_t Room = 24 * 1024;
    const rlimit Limit = {(rlim_t(Used) + Room) * 1024, (rlim_t(Used) + Room) * 1024};
    ASSERT_EQ(prlimit(Program.Pid(), RLIMIT_DATA, &Limit, nullptr), 0);
    XResizeWindow(m_display, W, 3840, 2160);
    XFlush(m_display);
    EXPECT_EQ(WaitClosingMessageBoxes(Program, 10s), std::optional<int>(1));
    EXPECT_EQ(Program.Stderr(), "pelotas: not enough memory for a window of 3840 x 2160\n");
}

// A window made huge and then small again gives the memory of its huge frames back: the paint
// box, the copy it presents from, shared with the server or its own, and the copy it lays out
// a 16-bit visual's pixels from.
TEST_F(Displays, AWindowMadeHugeAndSmallAgainGivesItsMemoryBack) {
    struct TCell {
        const char* Name;
        std::vector<std::string> Server;
        bool Shared; // presented from memory shared with the server
    };
    const TCell Cells[] = {
        {"shared memory", Xvfb("24", {"-nolisten", "tcp"}), true},
        {"without shared memory", Xvfb("24", {"-nolisten", "tcp", "-extension", "MIT-SHM"}), false},
        {"depth 16", Xvfb("16", {"-nolisten", "tcp"}), true},
    };
    for (const TCell& Cell : Cells) {
        SCOPED_TRACE(Cell.Name);
#ifdef PELOTAS_SANITIZED
        // Freed memory waits in the sanitizers' quarantine: only the shared memory is measured.
        if (!Cell.Shared) {
            std::printf("%s: the plain build checks this\n", Cell.Name);
            continue;
        }
        const char* const Field = "RssShmem:";
#else
        const char* const Field = "VmRSS:";
#endif
        const std::string Name = StartServer(Cell.Server);
        ASSERT_NE(Name, "");
        TProgram Program(TProgram::EnvironmentFor(Name));
        const Window W = FindWindow(Program, kCaption);
        ASSERT_NE(W, 0u) << Program.Stderr();
        const auto Held = [&] { return StatusKiB(Program.Pid(), Field); };
        ASSERT_TRUE(
            WaitUntil([&] { return Grab(W).Count([](unsigned long P) { return P == 0; }); }));
        const long Small = Held();
        ASSERT_GE(Small, 0) << Field;
        // Dragged to 3000 x 2000, where a frame takes 11 MiB at 16 bits a pixel, and back, in
        // steps at the pace of a pointer, so that many sizes come and go.
        const auto Drag = [&](int From, int To) {
            const int Steps = 30;
            for (int I = 1; I <= Steps; ++I) {
                const int At = From + (To - From) * I / Steps;
                XResizeWindow(m_display, W, unsigned(431 + (3000 - 431) * At / Steps),
                              unsigned(338 + (2000 - 338) * At / Steps));
                XFlush(m_display);
                std::this_thread::sleep_for(15ms);
            }
        };
        long Huge = 0, After = 0;
        Drag(0, 30);
        EXPECT_TRUE(WaitUntil([&] { return (Huge = Held()) > Small + 8 * 1024; }))
            << "not the memory of a huge window: " << Huge - Small << " KiB";
        Drag(30, 0);
        EXPECT_TRUE(WaitUntil([&] {
            return (After = Held()) < Small + 4 * 1024 && Grab(W).Width == 431;
        })) << "still held: "
            << After - Small << " KiB";
        std::printf("%s: %s %ld KiB, %ld at 3000 x 2000, %ld after\n", Cell.Name, Field, Small,
                    Huge, After);
        RequestClose(W);
        EXPECT_EQ(Program.Wait(2s), std::optional<int>(0)) << Program.Stderr();
        EXPECT_EQ(Program.Stderr(), "");
    }
}

// On weston's own X11 output, nested in the suite's server: the window is found in what that
// output shows, the white of the paint box among weston's grey.
TEST_F(Displays, OnAWaylandCompositorItShowsTheBallsAndEndsOnASignal) {
    TCompositor Compositor({"--backend=x11-backend.so", "--width=800", "--height=600"});
    ASSERT_TRUE(Compositor.Ready());
    TProgram Program(Compositor.Environment());
    const Window Root = DefaultRootWindow(m_display);
    EXPECT_TRUE(WaitUntil([&] { return WhiteWithOutlines(Grab(Root)); }, 10s))
        << "no white window with black outlines: " << Program.Stderr();
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
    EXPECT_EQ(Program.Stderr(), "");
}

// On an output of scale 2 the program draws the output's pixels itself, each of its own as a
// block of 2 x 2, rather than have the compositor stretch and blur them: next to a ball's
// colour there is only that colour, black or another ball's (never a blend), and the outline
// at a ball's left is 2 pixels wide. The output, 2000 x 1600 pixels, is wholly on a screen of
// the test's own.
TEST_F(Displays, OnAWaylandOutputOfScaleTwoTheBallsAreCrisp) {
    const std::string Name =
        StartServer({"Xvfb", "-screen", "0", "2048x1664x24", "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    TCompositor Compositor(
        {"--backend=x11-backend.so", "--width=1000", "--height=800", "--scale=2"}, Name);
    ASSERT_TRUE(Compositor.Ready());
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(Compositor.Environment());
    std::vector<unsigned long> Fills;
    const auto Crisp = [&](const TPicture& Picture) {
        const auto IsFill = [&](unsigned long P) {
            return std::find(Fills.begin(), Fills.end(), P) != Fills.end();
        };
        int Thinnest = 0;
        long FillPixels = 0;
        for (int Y = 1; Y + 1 < Picture.Height; ++Y)
            for (int X = 1; X + 1 < Picture.Width; ++X) {
                const unsigned long P = Picture.At(X, Y);
                if (!IsFill(P))
                    continue;
                ++FillPixels;
                for (const unsigned long N : {Picture.At(X - 1, Y), Picture.At(X + 1, Y),
                                              Picture.At(X, Y - 1), Picture.At(X, Y + 1)})
                    if (N != P && N != 0 && N != kWhite && !IsFill(N))
                        return false;
                // The outline at the left of this run of the ball's colour.
                if (Picture.At(X - 1, Y) == 0) {
                    int Run = 0;
                    while (X - 1 - Run >= 0 && Picture.At(X - 1 - Run, Y) == 0)
                        ++Run;
                    if (X - 1 - Run >= 0 && Picture.At(X - 1 - Run, Y) == kWhite)
                        Thinnest = Thinnest == 0 ? Run : std::min(Thinnest, Run);
                }
            }
        return FillPixels > 1000 && Thinnest == 2;
    };
    const Window Root = DefaultRootWindow(m_display);
    TPicture Last;
    EXPECT_TRUE(WaitUntil(
        [&] {
            Fills.clear();
            for (unsigned Seed = Before; Seed <= unsigned(std::time(nullptr)); ++Seed)
                for (const TBall& Ball : BallsOf(Seed))
                    if (Ball.Radius >= 3)
                        Fills.push_back(Ball.Rgb());
            return Crisp(Last = Grab(Root));
        },
        10s))
        << "no crisp balls: " << Program.Stderr();
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
    EXPECT_EQ(Program.Stderr(), "");
}

// Where a desktop announces a compositor beside its X server (Xwayland), by name or by its
// usual socket alone, the program takes Wayland, where the compositor shows it at the output's
// own scale; SDL_VIDEODRIVER=x11 still takes X11.
TEST_F(Displays, WaylandIsPreferredWhereACompositorIsAnnounced) {
    struct TCase {
        const char* Name;
        bool Named; // WAYLAND_DISPLAY set
        std::vector<std::string> More;
        bool OnWayland;
    };
    const TCase Cases[] = {
        {"both named", true, {}, true},
        {"the socket alone", false, {}, true},
        {"SDL_VIDEODRIVER=x11", true, {"SDL_VIDEODRIVER=x11"}, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCompositor Compositor({"--backend=headless-backend.so", "--use-pixman", "--debug"}, "",
                               "wayland-0");
        ASSERT_TRUE(Compositor.Ready());
        std::vector<std::string> Environment = Compositor.Environment();
        if (!Case.Named)
            std::erase_if(Environment,
                          [](const std::string& V) { return V.rfind("WAYLAND_DISPLAY=", 0) == 0; });
        Environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        Environment.insert(Environment.end(), Case.More.begin(), Case.More.end());
        TProgram Program(Environment);
        if (Case.OnWayland) {
            EXPECT_TRUE(WaitUntil([&] { return ShowsBalls(Compositor.Screenshot()); }, 10s))
                << "not on the compositor: " << Program.Stderr();
            EXPECT_EQ(FindWindow(Program, kCaption, 0s), 0u) << "a window on the X server";
        } else {
            EXPECT_NE(FindWindow(Program, kCaption), 0u) << Program.Stderr();
            EXPECT_FALSE(ShowsBalls(Compositor.Screenshot()));
        }
        kill(Program.Pid(), SIGTERM);
        EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
        EXPECT_EQ(Program.Stderr(), "");
    }
}

} // namespace
