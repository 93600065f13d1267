// The real program pushed hard: many starts and closes, a standard error that cannot take its
// line, a SIGINT it was started to ignore, hiding, losing its X server, and a long run. Every
// test ends by itself within a bound. Storms of resizes and the stop signals, on every
// desktop, are the matrix's (Matrix_test.cpp).

#include "XHarness.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

class Stress : public XTest {
protected:
    // The number of separate non-white shapes; four apart balls make four.
    static int Shapes(const TPicture& Picture) {
        std::vector<char> Seen(Picture.Pixels.size(), 0);
        std::vector<std::size_t> Stack;
        int Count = 0;
        for (std::size_t Start = 0; Start < Picture.Pixels.size(); ++Start) {
            if (Seen[Start] || Picture.Pixels[Start] == kWhite)
                continue;
            ++Count;
            Stack.push_back(Start);
            Seen[Start] = 1;
            while (!Stack.empty()) {
                const std::size_t I = Stack.back();
                Stack.pop_back();
                const int X = int(I % std::size_t(Picture.Width));
                const int Y = int(I / std::size_t(Picture.Width));
                for (auto [DX, DY] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int NX = X + DX, NY = Y + DY;
                    if (NX < 0 || NY < 0 || NX >= Picture.Width || NY >= Picture.Height)
                        continue;
                    const std::size_t N = std::size_t(NY * Picture.Width + NX);
                    if (!Seen[N] && Picture.Pixels[N] != kWhite) {
                        Seen[N] = 1;
                        Stack.push_back(N);
                    }
                }
            }
        }
        return Count;
    }

    void Resize(Window W, unsigned Width, unsigned Height) {
        XResizeWindow(m_display, W, Width, Height);
        XFlush(m_display);
    }
};

TEST_F(Stress, TwoHundredStartsAndClosesAllEndWithStatusZero) {
    const int Cycles = 200;
    Clock::duration Slowest{};
    for (int I = 0; I < Cycles; ++I) {
        TProgram Program;
        const Window W = FindWindow(Program, kCaption);
        ASSERT_NE(W, 0u) << "cycle " << I << ": " << Program.Stderr();
        const auto Asked = Clock::now();
        RequestClose(W);
        ASSERT_EQ(Program.Wait(1s), std::optional<int>(0)) << "cycle " << I << Program.Stderr();
        Slowest = std::max(Slowest, Clock::now() - Asked);
    }
    std::printf("%d cycles; slowest close %ld ms\n", Cycles, Milliseconds(Slowest));
}

// Its one line goes to a standard error that cannot take it: a pipe no one reads any more
// (SIGPIPE would end it with status 141), or one that is full, as a terminal held with
// Ctrl+S is (the write would wait for ever, and the balls would never be stopped). Either
// way it ends as it should, and a stop signal after still counts.
TEST_F(Stress, AStandardErrorThatCannotTakeItsLineNeitherEndsNorHoldsIt) {
    for (const auto Stdio : {TProgram::kStderrUnread, TProgram::kStderrFull}) {
        SCOPED_TRACE(Stdio == TProgram::kStderrUnread ? "unread" : "full");
        TProgram Program(TProgram::CurrentEnvironment(), Stdio);
        const Window W = FindWindow(Program, kCaption);
        ASSERT_NE(W, 0u);
        XDestroyWindow(m_display, W); // it says so in its one line
        XFlush(m_display);
        EXPECT_EQ(Program.Wait(3s), std::optional<int>(0));
    }
}

// A shell starts a job in the background with SIGINT ignored; the program keeps it so.
TEST_F(Stress, ASigintItWasStartedToIgnoreIsIgnored) {
    const auto Before = signal(SIGINT, SIG_IGN); // inherited by the program across exec
    TProgram Program;
    signal(SIGINT, Before);
    ASSERT_NE(FindWindow(Program, kCaption), 0u);
    kill(Program.Pid(), SIGINT);
    EXPECT_EQ(Program.Wait(2s), std::nullopt) << "it ended: " << Program.Stderr();
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0)) << Program.Stderr();
}

// Unmapped (minimised, where a window manager runs), or covered whole by another window, and
// shown again: the window is repainted whole at once, not left black until each ball's next
// step draws over it, and the balls go on being shown.
TEST_F(Stress, HiddenOrCoveredAndShownAgainItIsRepaintedAndTheBallsKeepMoving) {
    for (const bool Covered : {false, true}) {
        SCOPED_TRACE(Covered ? "covered" : "unmapped");
        TProgram Program;
        const Window W = FindWindow(Program, kCaption);
        ASSERT_NE(W, 0u);
        Window Lid = 0;
        if (Covered) {
            XWindowAttributes Attributes;
            ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
            XSetWindowAttributes Set{};
            Set.override_redirect = True;
            Set.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
            Lid = XCreateWindow(m_display, DefaultRootWindow(m_display), Attributes.x - 10,
                                Attributes.y - 10, unsigned(Attributes.width + 20),
                                unsigned(Attributes.height + 20), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &Set);
            XMapRaised(m_display, Lid);
            XSync(m_display, False);
        } else {
            XUnmapWindow(m_display, W);
            XFlush(m_display);
            ASSERT_TRUE(WaitUntil(
                [&] {
                    XWindowAttributes Attributes;
                    XGetWindowAttributes(m_display, W, &Attributes);
                    return Attributes.map_state == IsUnmapped;
                },
                5s));
        }
        std::this_thread::sleep_for(200ms); // the balls go on while nobody sees them
        if (Covered)
            XDestroyWindow(m_display, Lid);
        else
            XMapWindow(m_display, W);
        XFlush(m_display);
        ASSERT_EQ(FindWindow(Program, kCaption), W);
        // Left unpainted, the window shows black where the balls have not been since; their
        // trails clear it only slowly (half a second whitens less than half of it), so the
        // bound tells a repaint from the balls' own drawing.
        TPicture Before;
        EXPECT_TRUE(WaitUntil(
            [&] {
                Before = Grab(W);
                return Shapes(Before) > 0 && Before.Count([](unsigned long P) { return P == 0; }) <
                                                 long(Before.Pixels.size() / 20);
            },
            500ms))
            << "not repainted: " << Before.Count([](unsigned long P) { return P == 0; })
            << " black pixels of " << Before.Pixels.size();
        EXPECT_TRUE(WaitUntil([&] { return !(Grab(W) == Before); }, 5s)) << "the balls stopped";
        RequestClose(W);
        EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
    }
}

TEST_F(Stress, LosingTheServerIsSaidInOneLineWithStatusOne) {
    const std::string Name =
        StartServer({"Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    TProgram Program(TProgram::EnvironmentFor(Name));
    ASSERT_NE(FindWindow(Program, kCaption), 0u) << Program.Stderr();
    std::this_thread::sleep_for(100ms); // the balls are moving
    ASSERT_TRUE(Connect(""));           // back to the suite's server: this one is about to go
    const auto Killed = Clock::now();
    Server().Kill();
    const std::optional<int> Ended = Program.Wait(1s);
    std::printf("exit %ld ms after the server went\n", Milliseconds(Clock::now() - Killed));
    EXPECT_EQ(Ended, std::optional<int>(1)) << "not a crash, not a hang, not success";
    EXPECT_EQ(Program.Stderr(), "pelotas: lost the connection to the display " + Name + "\n");
}

// A long run: memory settles after warm-up and four balls are still there at the end.
// PELOTAS_SOAK_SECONDS sets the length (make soak runs ten minutes).
TEST_F(Stress, ASoakKeepsMemoryFlatAndFourBalls) {
    const char* Setting = std::getenv("PELOTAS_SOAK_SECONDS");
    const int Seconds = Setting && *Setting ? std::atoi(Setting) : 60;
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program;
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u);
    const std::optional<std::vector<TBall>> Balls =
        BallsOfRun([&] { return Grab(W); }, Before, unsigned(std::time(nullptr)),
                   [](unsigned Seed) { return BallsOf(Seed); });
    ASSERT_TRUE(Balls) << "not the balls of any seed from " << Before;
    // Every second the window grows or shrinks; the warm-up sees both sizes several times, so
    // whatever the allocator keeps for the larger one is counted before the measuring starts.
    int Flips = 0;
    const auto RunFor = [&](Clock::duration Length) {
        for (const auto End = Clock::now() + Length; Clock::now() < End; ++Flips) {
            Resize(W, Flips % 2 ? 300 : 700, Flips % 2 ? 200 : 500);
            std::this_thread::sleep_for(1s);
        }
    };
    // Both readings at the same size, once the program has drawn a frame at it. The server
    // shows the window at its new size with the old frame in its corner before that, while
    // the program's frames for the new size may not exist yet; a ball's colour outside the
    // small size's corner can only come from a frame drawn at the large one.
    const auto DrawnLarge = [](const TPicture& Picture) {
        for (int Y = 0; Y < Picture.Height; ++Y)
            for (int X = Y < 200 ? 300 : 0; X < Picture.Width; ++X)
                if (const unsigned long P = Picture.At(X, Y); P != 0 && P != kWhite)
                    return true;
        return false;
    };
    const auto ResidentAt700x500 = [&] {
        Resize(W, 700, 500);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const TPicture Shown = Grab(W);
                return Shown.Width == 700 && Shown.Height == 500 && DrawnLarge(Shown);
            },
            5s))
            << "no frame drawn at 700 x 500";
        return StatusKiB(Program.Pid(), "VmRSS:");
    };
    RunFor(6s);
    const long WarmKiB = ResidentAt700x500();
    RunFor(std::chrono::seconds(Seconds));
    const long EndKiB = ResidentAt700x500();
    Resize(W, 431, 338);
    std::printf("soak %d s: RSS %ld KiB after warm-up, %ld KiB at the end, both at 700 x 500\n",
                Seconds, WarmKiB, EndKiB);
#ifdef PELOTAS_SANITIZED
    // The sanitizers' own shadow memory and quarantine grow with the run; only a plain build
    // says anything about the program's memory.
    std::printf("sanitized build: the memory bound is checked by the plain build\n");
#else
    EXPECT_LT(EndKiB - WarmKiB, 1024);
#endif
    // Four balls still, each moving: its colour seen at two places. Not told apart by their
    // shapes: a shrink puts the balls beyond the new edges into its corner, and two of one
    // radius put there go on over one another step for step, two of nearly one radius for
    // tens of seconds.
    struct TSeen {
        int Left = -1, Top = -1; // where its colour was first seen
        bool Moved = false;
    };
    std::vector<TSeen> Seen(Balls->size());
    const auto AllMoved = [&] {
        const TPicture Picture = Grab(W);
        for (std::size_t B = 0; B < Balls->size(); ++B) {
            int Left = Picture.Width, Top = Picture.Height;
            for (int Y = 0; Y < Picture.Height; ++Y)
                for (int X = 0; X < Picture.Width; ++X)
                    if (Picture.At(X, Y) == (*Balls)[B].Rgb()) {
                        Left = std::min(Left, X);
                        Top = std::min(Top, Y);
                    }
            if (Left == Picture.Width)
                continue;
            if (Seen[B].Left < 0)
                Seen[B] = {Left, Top, false};
            Seen[B].Moved = Seen[B].Moved || Left != Seen[B].Left || Top != Seen[B].Top;
        }
        for (std::size_t B = 0; B < Balls->size(); ++B)
            if ((*Balls)[B].Radius >= 3 && !Seen[B].Moved)
                return false;
        return true;
    };
    std::string Missing;
    if (!WaitUntil(AllMoved, 20s))
        for (std::size_t B = 0; B < Balls->size(); ++B)
            if ((*Balls)[B].Radius >= 3 && !Seen[B].Moved)
                Missing += " " + Hex((*Balls)[B].Rgb()) +
                           (Seen[B].Left < 0 ? " not seen;"
                                             : " seen only at " + std::to_string(Seen[B].Left) +
                                                   ", " + std::to_string(Seen[B].Top) + ";");
    EXPECT_EQ(Missing, "") << "not four balls moving";
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0)) << Program.Stderr();
}

} // namespace
