// The program on Wayland compositors that lack something, fail or stop under it: each said in
// one line, or met without a word where the window needs nothing of what is missing. The
// compositors run headless, weston's screenshooter or grim showing what they show.

#include "Balls.h"
#include "Compositor.h"
#include "WaylandProxy.h"
#include "XHarness.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

// weston with no output to see, no input, and its screenshooter offered to every client.
const std::vector<std::string> kHeadless = {"--backend=headless-backend.so", "--use-pixman",
                                            "--debug"};

std::vector<std::string> Without(std::vector<std::string> Environment, const std::string& Name) {
    std::erase_if(Environment, [&](const std::string& V) { return V.rfind(Name + "=", 0) == 0; });
    return Environment;
}

std::vector<std::string> With(std::vector<std::string> Environment, const std::string& Variable) {
    Environment = Without(Environment, Variable.substr(0, Variable.find('=')));
    Environment.push_back(Variable);
    return Environment;
}

// What the compositor lacks for a window, or where it cannot be found, is said at start-up.
TEST(Compositors, WhatACompositorLacksIsSaidInOneLine) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Weston;
        std::function<std::vector<std::string>(std::vector<std::string>)> Change;
        std::string Said;
    };
    const std::string Name = TCompositor::kSocket;
    const TCase Cases[] = {
        {"no runtime folder", kHeadless, [](auto E) { return Without(E, "XDG_RUNTIME_DIR"); },
         "pelotas: cannot open display: " + Name +
             " (XDG_RUNTIME_DIR is not set, so the compositor cannot be found)\n"},
        {"nothing at the socket", kHeadless,
         [](auto E) { return With(E, "WAYLAND_DISPLAY=nothing-here"); },
         "pelotas: cannot open display: nothing-here (No such file or directory)\n"},
        // Its fullscreen shell shows surfaces, but no application's windows.
        {"no xdg_wm_base",
         {"--backend=headless-backend.so", "--shell=fullscreen-shell.so"},
         [](auto E) { return E; },
         "pelotas: cannot show the window: the compositor " + Name +
             " offers no xdg_wm_base: it shows no application windows\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCompositor Compositor(Case.Weston);
        ASSERT_TRUE(Compositor.Ready());
        TProgram Program(Case.Change(Compositor.Environment()));
        EXPECT_EQ(Program.Wait(5s), std::optional<int>(1));
        EXPECT_EQ(Program.Stderr(), Case.Said);
    }
}

// weston's headless output offers no seat: no keyboard or pointer. The window needs none.
TEST(Compositors, WithoutASeatItShowsTheBalls) {
    TCompositor Compositor(kHeadless);
    ASSERT_TRUE(Compositor.Ready());
    TProgram Program(Compositor.Environment());
    EXPECT_TRUE(WaitUntil([&] { return ShowsBalls(Compositor.Screenshot()); }, 10s))
        << "no white window with balls: " << Program.Stderr();
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
    EXPECT_EQ(Program.Stderr(), "");
}

// Nothing in the program's stop waits on the compositor: stopped (hung), a stop signal still
// ends the program at once, as a close does.
TEST(Compositors, AStopSignalEndsItWithTheCompositorStopped) {
    for (int Signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(Signal));
        TCompositor Compositor(kHeadless);
        ASSERT_TRUE(Compositor.Ready());
        TProgram Program(Compositor.Environment());
        ASSERT_TRUE(WaitUntil([&] { return ShowsBalls(Compositor.Screenshot()); }, 10s))
            << Program.Stderr();
        Compositor.Stop();
        std::this_thread::sleep_for(100ms); // frames asked for and never answered
        const auto Sent = Clock::now();
        kill(Program.Pid(), Signal);
        EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
        std::printf("%s: exit %ld ms after the signal, the compositor stopped\n", strsignal(Signal),
                    Milliseconds(Clock::now() - Sent));
        EXPECT_EQ(Program.Stderr(), "");
        Compositor.Continue();
    }
}

// A ball that cannot start, once the window is up: the line, then the desktop's dialog tool
// with the same words where one is installed, and status 1 once it is answered; where none is,
// the line alone. The window and its decorations go in order, though the loop never ran.
TEST(Compositors, ABallThatCannotStartIsSaidAndShownInTheDialogTool) {
    const std::string Tools = testing::TempDir() + "pelotas-tools";
    const std::string Said = Tools + "/said";
    std::filesystem::create_directories(Tools);
    {
        std::ofstream Zenity(Tools + "/zenity");
        Zenity << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << Said << "\n";
    }
    std::filesystem::permissions(Tools + "/zenity", std::filesystem::perms::owner_all);
    const std::string Line = "cannot start a ball: Resource temporarily unavailable";
    for (const bool Tool : {false, true}) {
        SCOPED_TRACE(Tool ? "zenity installed" : "no dialog tool");
        std::filesystem::remove(Said);
        TCompositor Compositor(kHeadless);
        ASSERT_TRUE(Compositor.Ready());
        TProgram Program(WithFailingThread(
            With(Compositor.Environment(), Tool ? "PATH=" + Tools : "PATH=/nonexistent"), 2));
        EXPECT_EQ(Program.Wait(10s), std::optional<int>(1));
        EXPECT_EQ(Program.Stderr(), "pelotas: " + Line + "\n");
        std::ifstream Asked(Said);
        const std::string Words((std::istreambuf_iterator<char>(Asked)),
                                std::istreambuf_iterator<char>());
        if (Tool)
            EXPECT_NE(Words.find("\n" + Line + "\n"), std::string::npos) << Words;
        else
            EXPECT_EQ(Words, "");
    }
    std::filesystem::remove_all(Tools);
}

// A request the compositor refuses ends the connection: the program says so in the
// compositor's own words, in its one line, with status 1.
TEST(Compositors, ARefusedRequestIsSaidInTheCompositorsWords) {
    TCompositor Compositor(kHeadless);
    ASSERT_TRUE(Compositor.Ready());
    TWaylandProxy Proxy(Compositor.Runtime(), TCompositor::kSocket, "pelotas-proxy");
    ASSERT_TRUE(Proxy.Listening());
    TProgram Program(With(Compositor.Environment(), "WAYLAND_DISPLAY=pelotas-proxy"));
    ASSERT_TRUE(WaitUntil([&] { return ShowsBalls(Compositor.Screenshot()); }, 10s))
        << Program.Stderr();
    Proxy.ForgeError(1, 3, "the test refuses it");
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(1));
    EXPECT_EQ(Program.Stderr(), "pelotas: the compositor pelotas-proxy refused a request "
                                "(wl_display@1: error 3: the test refuses it)\n");
}

// The compositor gives the window more than the memory left holds: sway's output made
// 3840 x 2160, which the tiled window then fills but for sway's title bar.
TEST(Compositors, AWindowTooBigForTheMemoryLeftEndsItInOneLine) {
#ifdef PELOTAS_SANITIZED
    GTEST_SKIP()
        << "the sanitizers reserve terabytes of address space; the plain build checks this";
#endif
    TSway Sway;
    ASSERT_TRUE(Sway.Ready());
    TProgram Program(Sway.Environment());
    ASSERT_TRUE(WaitUntil([&] { return ShowsBalls(Sway.Screenshot()); }, 10s)) << Program.Stderr();
    // Room for the line, but not for a frame of 3840 x 2100, which takes 31 MiB.
    const long Used = StatusKiB(Program.Pid(), "VmSize:");
    ASSERT_GT(Used, 0);
    const rlim_t Room = 24 * 1024;
    const rlimit Limit = {(rlim_t(Used) + Room) * 1024, (rlim_t(Used) + Room) * 1024};
    ASSERT_EQ(prlimit(Program.Pid(), RLIMIT_AS, &Limit, nullptr), 0);
    ASSERT_TRUE(Sway.Command("output HEADLESS-1 resolution 3840x2160"));
    EXPECT_EQ(Program.Wait(10s), std::optional<int>(1));
    const std::string Said = Program.Stderr();
    // The output's size less sway's borders and title bar.
    int Width = 0, Height = 0;
    EXPECT_EQ(std::sscanf(Said.c_str(), "pelotas: not enough memory for a window of %d x %d",
                          &Width, &Height),
              2)
        << Said;
    EXPECT_GT(Width, 3800);
    EXPECT_GT(Height, 2000);
    EXPECT_TRUE(!Said.empty() && Said.find('\n') == Said.size() - 1) << "one line: " << Said;
}

// On an output of scale 1.5 the program draws in the output's own pixels, one to each of the
// paint box's (the whole number at or below the scale), and the compositor shows them through
// the viewport at the window's size: a ball of radius R is about 2R pixels across on the
// screen. Drawn at the output's whole-number scale of 2 and shrunk by the compositor, it would
// be 3R. (sway 1.7 filters what it shows at a fractional scale: its edges are not crisp.)
TEST(Compositors, AtAFractionalScaleTheBallsAreDrawnInTheOutputsPixels) {
    TSway Sway(1280, 1024, 1.5);
    ASSERT_TRUE(Sway.Ready());
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(Sway.Environment());
    std::string Widths;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const TScreenshot Shot = Sway.Screenshot();
            for (unsigned Seed = Before; Seed <= unsigned(std::time(nullptr)); ++Seed) {
                int Found = 0, Fitting = 0;
                Widths.clear();
                for (const TBall& Ball : BallsOf(Seed)) {
                    if (Ball.Radius < 10)
                        continue;
                    int Left = Shot.Width, Right = -1;
                    for (int Y = 0; Y < Shot.Height; ++Y)
                        for (int X = 0; X < Shot.Width; ++X)
                            if (Shot.Pixels[std::size_t(Y * Shot.Width + X)] == Ball.Rgb()) {
                                Left = std::min(Left, X);
                                Right = std::max(Right, X);
                            }
                    if (Right < 0)
                        continue;
                    ++Found;
                    const int Width = Right - Left + 1;
                    char Said[64];
                    std::snprintf(Said, sizeof Said, " %d for radius %d;", Width, Ball.Radius);
                    Widths += Said;
                    Fitting += Width >= 2 * Ball.Radius - 4 && Width <= 2 * Ball.Radius + 2;
                }
                if (Found > 0 && Fitting == Found)
                    return true;
            }
            return false;
        },
        10s))
        << "the balls' widths:" << Widths << " " << Program.Stderr();
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
    EXPECT_EQ(Program.Stderr(), "");
}

// The caption's glyphs, read from the font the program carries, independently of its reader.
std::map<int, std::vector<int>> CaptionGlyphs(int& Width, int& Height) {
    std::ifstream In(std::string(PELOTAS_SOURCE_DIR) + "/res/caption.font");
    std::map<int, std::vector<int>> Glyphs;
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream Words(Line);
        std::string First;
        if (!(Words >> First) || First[0] == '#')
            continue;
        if (First == "font") {
            Words >> Width >> Height;
            continue;
        }
        std::string Row;
        while (Words >> Row)
            Glyphs[std::stoi(First)].push_back(std::stoi(Row, nullptr, 16));
    }
    return Glyphs;
}

// Where weston draws no frame, the program draws its own round the paint box: a title bar of
// 24 rows above it with the caption whole in the font the program carries, each of its pixels
// a block of the scale, and a close button's cross at its right end; a line of grey along the
// sides. At scale 1 and 2.
TEST(Compositors, WhereTheCompositorDrawsNoFrameTheProgramDrawsItsOwn) {
    int GlyphWidth = 0, GlyphHeight = 0;
    const std::map<int, std::vector<int>> Glyphs = CaptionGlyphs(GlyphWidth, GlyphHeight);
    ASSERT_EQ(GlyphHeight, 13);
    for (const int K : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(K));
        // The output's size in its logical pixels.
        TCompositor Compositor({"--backend=headless-backend.so", "--use-pixman", "--debug",
                                "--width=1000", "--height=800", "--scale=" + std::to_string(K)});
        ASSERT_TRUE(Compositor.Ready());
        TProgram Program(Compositor.Environment());
        TScreenshot Shot;
        const auto At = [&](int X, int Y) {
            return Shot.Pixels[std::size_t(Y) * std::size_t(Shot.Width) + std::size_t(X)];
        };
        // The title bar: its top row, 431 pixels at the scale of its colour, active or not (it
        // starts at the icon's and the caption's rows), with the paint box's white below it.
        int Left = -1, BarTop = -1;
        unsigned long Back = 0;
        const auto Bar = [&] {
            Shot = Compositor.Screenshot();
            BarTop = -1;
            for (int Y = 0; Y + 25 * K < Shot.Height && BarTop < 0; ++Y)
                for (int X = 0; X + 431 * K <= Shot.Width && BarTop < 0; ++X) {
                    Back = At(X, Y);
                    if ((Back != 0xE4E4E4 && Back != 0xF2F2F2) || (X > 0 && At(X - 1, Y) == Back))
                        continue;
                    int Run = 0;
                    while (Run < 431 * K && At(X + Run, Y) == Back)
                        ++Run;
                    if (Run == 431 * K && At(X + Run, Y) != Back && At(X, Y + 24 * K) == kWhite)
                        Left = X, BarTop = Y;
                }
            return BarTop >= 0;
        };
        ASSERT_TRUE(WaitUntil(Bar, 10s)) << "no title bar over the paint box: " << Program.Stderr();
        const int Right = Left + 431 * K, Top = BarTop + 24 * K;
        const unsigned long Ink = Back == 0xE4E4E4 ? 0x1E1E1E : 0x8C8C8C;
        // The caption, somewhere in the bar's left part: each glyph's pixels Ink exactly where
        // the glyph has them, the bar's colour elsewhere.
        const std::string Caption = "Ventana principal";
        const int TextWidth = int(Caption.size()) * GlyphWidth * K;
        const auto CaptionAt = [&](int X0, int Y0) {
            for (std::size_t I = 0; I < Caption.size(); ++I) {
                const std::vector<int>& Rows = Glyphs.at(int(std::uint8_t(Caption[I])));
                for (int Y = 0; Y < GlyphHeight * K; ++Y)
                    for (int X = 0; X < GlyphWidth * K; ++X) {
                        const bool Set = Rows[std::size_t(Y / K)] & (0x80 >> (X / K));
                        if (At(X0 + int(I) * GlyphWidth * K + X, Y0 + Y) != (Set ? Ink : Back))
                            return false;
                    }
            }
            return true;
        };
        bool Found = false;
        for (int Y = BarTop; Y + GlyphHeight * K <= Top && !Found; ++Y)
            for (int X = Left; X + TextWidth <= Right - 32 * K && !Found; ++X)
                Found = CaptionAt(X, Y);
        EXPECT_TRUE(Found) << "the caption is not shown whole in the title bar";
        // The close button: its cross in the last 32 columns.
        long Cross = 0;
        for (int Y = BarTop; Y < Top; ++Y)
            for (int X = Right - 32 * K; X < Right; ++X)
                Cross += At(X, Y) == Ink;
        EXPECT_GE(Cross, 16 * K * K) << "no close button";
        // The frame's line, just outside the window's sides and below it.
        EXPECT_EQ(At(Left - 1, Top + 100 * K), 0x9A9A9AUL);
        EXPECT_EQ(At(Right, Top + 100 * K), 0x9A9A9AUL);
        EXPECT_EQ(At(Left + 100 * K, Top + 338 * K), 0x9A9A9AUL);
        kill(Program.Pid(), SIGTERM);
        EXPECT_EQ(Program.Wait(2s), std::optional<int>(0));
        EXPECT_EQ(Program.Stderr(), "");
    }
}

} // namespace
