// The Windows program under Wine, in the X server the suite runs in (Xvfb): its window, its
// balls, its icon, how it ends, and how it says that it failed.

#include "Balls.h"
#include "XHarness.h"
#include "platform/draw/Raster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

// Wine starts in a second or two once its prefix is made; on a busy machine in more.
constexpr auto kStart = 60s;

// The balls of a run seeded with Seed under Windows' C library, whose generator is this one
// (msvcrt's, as Wine has it too).
std::vector<TBall> WindowsBallsOf(unsigned Seed) {
    unsigned State = Seed;
    return BallsDrawn([&] {
        State = State * 214013u + 2531011u;
        return int(State >> 16 & 0x7FFF);
    });
}

class Wine : public XTest {
protected:
    // The form's pixels of a picture drawn at Scale: the top left pixel of each block.
    static TPicture FormPixels(const TPicture& Picture, int Scale) {
        if (Scale == 1)
            return Picture;
        TPicture Form = Picture;
        Form.Width = Picture.Width / Scale;
        Form.Height = Picture.Height / Scale;
        Form.Pixels.clear();
        for (int Y = 0; Y < Form.Height; ++Y)
            for (int X = 0; X < Form.Width; ++X)
                Form.Pixels.push_back(Picture.At(X * Scale, Y * Scale));
        return Form;
    }

    // A ball of radius Radius as the program draws it: the rows of the ellipse in its box of
    // 2 Radius a side, and where in that box its inside begins and ends.
    struct TShape {
        int Radius = 0;
        std::vector<platform::TEllipseRow> Rows;
        int Left = 0, Top = 0, Right = 0, Bottom = 0; // the inside's bounds, right and bottom out
        long Inside = 0;                              // pixels
    };
    static const std::vector<TShape>& Shapes() {
        static const std::vector<TShape> Made = [] {
            std::vector<TShape> All;
            for (int Radius = 1; Radius <= 40; ++Radius) {
                TShape Shape{Radius, platform::EllipseRows(2 * Radius, 2 * Radius)};
                Shape.Left = Shape.Top = 2 * Radius;
                for (int Y = 0; Y < 2 * Radius; ++Y) {
                    const platform::TEllipseRow& Row = Shape.Rows[std::size_t(Y)];
                    if (Row.InnerLeft >= Row.InnerRight)
                        continue;
                    Shape.Left = std::min(Shape.Left, int(Row.InnerLeft));
                    Shape.Right = std::max(Shape.Right, int(Row.InnerRight));
                    Shape.Top = std::min(Shape.Top, Y);
                    Shape.Bottom = Y + 1;
                    Shape.Inside += Row.InnerRight - Row.InnerLeft;
                }
                if (Shape.Inside > 0)
                    All.push_back(std::move(Shape));
            }
            return All;
        }();
        return Made;
    }

    // What one picture of the form's pixels shows wrong of the balls: "" where every ball that
    // stands clear of the others is whole, its inside in its colour and its outline black
    // pixel for pixel as the program draws them, and nothing of its colour lies elsewhere.
    // Whole counts the balls seen so.
    static std::string Wrong(const TPicture& Picture, int& Whole) {
        struct TSeen {
            unsigned long Colour;
            int Left, Top, Right, Bottom; // right and bottom out
            long Pixels;
        };
        std::vector<TSeen> Seen;
        for (int Y = 0; Y < Picture.Height; ++Y)
            for (int X = 0; X < Picture.Width; ++X) {
                const unsigned long P = Picture.At(X, Y);
                if (P == kWhite || P == 0)
                    continue;
                auto It = std::find_if(Seen.begin(), Seen.end(),
                                       [&](const TSeen& S) { return S.Colour == P; });
                if (It == Seen.end()) {
                    if (Seen.size() == 4)
                        return "a fifth colour, " + Hex(P);
                    Seen.push_back({P, X, Y, X + 1, Y + 1, 0});
                    It = Seen.end() - 1;
                }
                It->Left = std::min(It->Left, X);
                It->Right = std::max(It->Right, X + 1);
                It->Top = std::min(It->Top, Y);
                It->Bottom = std::max(It->Bottom, Y + 1);
                ++It->Pixels;
            }
        // A step and an outline.
        constexpr int kMargin = 5 + 1;
        for (const TSeen& Ball : Seen) {
            // Clear of the others by more than a step and an outline: none drawn over it, nor
            // erased where it was a step before (a ball's erasing takes a bite out of another).
            const bool Clear = std::none_of(Seen.begin(), Seen.end(), [&](const TSeen& Other) {
                return &Other != &Ball && Other.Left < Ball.Right + 2 * kMargin &&
                       Ball.Left < Other.Right + 2 * kMargin &&
                       Other.Top < Ball.Bottom + 2 * kMargin &&
                       Ball.Top < Other.Bottom + 2 * kMargin;
            });
            if (!Clear)
                continue;
            const std::string Named = "the ball of " + Hex(Ball.Colour) + " inside " +
                                      std::to_string(Ball.Left) + ", " + std::to_string(Ball.Top) +
                                      " to " + std::to_string(Ball.Right) + ", " +
                                      std::to_string(Ball.Bottom);
            const auto Shape = std::find_if(Shapes().begin(), Shapes().end(), [&](const TShape& S) {
                return S.Right - S.Left == Ball.Right - Ball.Left &&
                       S.Bottom - S.Top == Ball.Bottom - Ball.Top && S.Inside == Ball.Pixels;
            });
            if (Shape == Shapes().end())
                return Named + ": not the inside of any ball (" + std::to_string(Ball.Pixels) +
                       " pixels)";
            const int Left = Ball.Left - Shape->Left, Top = Ball.Top - Shape->Top;
            const int Side = 2 * Shape->Radius;
            // Nor near a ball too small to show a colour inside its outline.
            bool Near = false;
            for (int Y = std::max(Top - kMargin, 0);
                 Y < std::min(Top + Side + kMargin, Picture.Height); ++Y)
                for (int X = std::max(Left - kMargin, 0);
                     X < std::min(Left + Side + kMargin, Picture.Width); ++X)
                    Near = Near || ((X < Left || X >= Left + Side || Y < Top || Y >= Top + Side) &&
                                    Picture.At(X, Y) == 0);
            if (Near)
                continue;
            for (int Y = 0; Y < Side; ++Y) {
                const platform::TEllipseRow& Row = Shape->Rows[std::size_t(Y)];
                for (int X = int(Row.Left); X < int(Row.Right); ++X) {
                    const bool Inside = X >= Row.InnerLeft && X < Row.InnerRight;
                    const int AtX = Left + X, AtY = Top + Y;
                    const unsigned long P =
                        AtX >= 0 && AtY >= 0 && AtX < Picture.Width && AtY < Picture.Height
                            ? Picture.At(AtX, AtY)
                            : kWhite;
                    if (P != (Inside ? Ball.Colour : 0))
                        return Named + " (radius " + std::to_string(Shape->Radius) +
                               "): " + Hex(P) + " at " + std::to_string(AtX) + ", " +
                               std::to_string(AtY) + ", where its " +
                               (Inside ? "inside" : "outline") + " is";
                }
            }
            ++Whole;
        }
        return "";
    }
    // The balls of the run whose window W, drawn at Scale, shows them, the seed from Before to
    // After; none where it does not within 10 s.
    std::optional<std::vector<TBall>> BallsOfRun(Window W, int Scale, unsigned Before,
                                                 unsigned After) {
        return XTest::BallsOfRun([&] { return FormPixels(Grab(W), Scale); }, Before, After,
                                 WindowsBallsOf);
    }
    // Too small to show its colour inside its outline, or barely.
    static bool HasATinyBall(const std::vector<TBall>& Balls) {
        return std::any_of(Balls.begin(), Balls.end(),
                           [](const TBall& Ball) { return Ball.Radius <= 2; });
    }

    // For Seconds, frame after frame: every ball whole (as Wrong says) in every frame shown, a
    // frame being a picture that the next one, taken straight after it, agrees with (one taken
    // while Wine is putting a frame's rectangles, one after another, is not one). Two pictures
    // may still agree between two of those rectangles on a busy machine, and did in two frames
    // in a row, so a fault counts once the next two frames show one too: a fault of the
    // program's shows in frame after frame, as the balls come by it. A ball is judged where it
    // stands clear of the others: on the whole at least one a frame.
    void ExpectTheBallsWholeFrameAfterFrame(Window W, int Scale, Clock::duration Seconds) {
        constexpr std::size_t kInARow = 3;
        int Frames = 0, Whole = 0, Caught = 0;
        std::vector<std::string> Faults; // of the last frames, each with one
        std::size_t Longest = 0;
        TPicture Last = Grab(W);
        for (const auto End = Clock::now() + Seconds; Clock::now() < End;) {
            TPicture Next = Grab(W);
            ASSERT_FALSE(Next.Pixels.empty()) << "the window went";
            if (Next == Last) {
                const std::string Fault = Wrong(FormPixels(Next, Scale), Whole);
                if (Fault.empty())
                    Faults.clear();
                else
                    Faults.push_back("frame " + std::to_string(Frames) + ": " + Fault);
                Caught += !Fault.empty();
                Longest = std::max(Longest, Faults.size());
                ASSERT_LT(Faults.size(), kInARow) << testing::PrintToString(Faults);
                ++Frames;
                // A new frame next: the balls step every 10 ms.
                WaitUntil([&] { return !((Next = Grab(W)) == Last); }, 1s);
            }
            Last = std::move(Next);
        }
        std::printf("%d frames over %ld ms, %d balls seen whole in them; %d caught between "
                    "rectangles, at most %zu in a row\n",
                    Frames, Milliseconds(Seconds), Whole, Caught, Longest);
        EXPECT_GE(Frames, 20) << "too few frames to judge";
        EXPECT_GE(Whole, Frames) << "balls seen whole in " << Frames << " frames";
    }
};

// The client area is what Wine maps on a desktop without a window manager: the paint box as
// the Linux program's window shows it in the matrix's Close.
TEST_F(Wine, ShowsWhiteWindowWithMovingBallsAndClosesWithStatusZero) {
    TProgram Program;
    const Window W = FindWindow(Program, kCaption, kStart);
    ASSERT_NE(W, 0u) << Program.Stderr();
    ExpectWhiteWithMovingBalls(W, 431, 338, 10s);
    if (HasFatalFailure())
        return;
    RequestClose(W);
    EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// For seconds, frame after frame, every ball is whole where it stands clear of the others: the
// changed rectangles are shown from the right rows. A ball too small to show its colour inside
// its outline would take bites out of others unseen: the program is started again until a
// run has none (its balls worked out from the seed, the time it started at).
TEST_F(Wine, TheBallsStayWholeFrameAfterFrame) {
    for (int Run = 0; Run < 5; ++Run) {
        const unsigned Before = unsigned(std::time(nullptr));
        TProgram Program;
        const Window W = FindWindow(Program, kCaption, kStart);
        ASSERT_NE(W, 0u) << Program.Stderr();
        const unsigned After = unsigned(std::time(nullptr));
        const std::optional<std::vector<TBall>> Balls = BallsOfRun(W, 1, Before, After);
        ASSERT_TRUE(Balls) << "not the balls of any seed from " << Before << " to " << After;
        const bool Tiny = HasATinyBall(*Balls);
        if (!Tiny)
            ExpectTheBallsWholeFrameAfterFrame(W, 1, 3s);
        RequestClose(W);
        EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
        if (!Tiny || HasFailure())
            return;
        std::printf("a ball of radius 2 or less: started again\n");
        // The next run another second, and another seed.
        while (unsigned(std::time(nullptr)) == After)
            std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "five runs, each with a ball too small to show its colour";
}

// Wine hands the window class's icons, the program's MAINICON resource, to the window manager.
TEST_F(Wine, TheWindowCarriesTheIconDrawnForEachSize) {
    TProgram Program;
    const Window W = FindWindow(Program, kCaption, kStart);
    ASSERT_NE(W, 0u) << Program.Stderr();
    std::vector<unsigned long> Sizes;
    // Wine sets the property a moment after the window appears.
    WaitUntil(
        [&] {
            Sizes.clear();
            for (const TIcon& Icon : Icons(W)) {
                // Transparent in the corner, the red ball's colour inside it (0xE02020, its
                // shine aside), and the blue ball's at the opposite corner's.
                const unsigned long Side = Icon.Width;
                if (Icon.Height == Side && Icon.At(0, 0) >> 24 == 0 &&
                    Icon.At(Side * 3 / 10, Side * 4 / 10) == 0xFFE02020u &&
                    Icon.At(Side * 7 / 10, Side * 8 / 10) == 0xFF2050E0u)
                    Sizes.push_back(Side);
            }
            return !Sizes.empty();
        },
        10s);
    // The small icon and the large one, each Windows' pick from the 16, 32 and 48 pixels.
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<unsigned long>{16, 32}));
    RequestClose(W);
    EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
}

// A copy of the program whose layout resource is damaged: the form has no paint box called
// PaintBox any more. The failure comes once the desktop is open, so it is said in one line on
// standard error and in a box, and the program ends with status 1 once the box is answered.
TEST_F(Wine, ADamagedLayoutIsSaidInOneLineAndABox) {
    std::ifstream In(PELOTAS_WINDOWS_PROGRAM, std::ios::binary);
    std::string Bytes{std::istreambuf_iterator<char>(In), {}};
    ASSERT_FALSE(Bytes.empty()) << PELOTAS_WINDOWS_PROGRAM;
    const std::string Layout = "paintbox PaintBox\n";
    const std::size_t At = Bytes.find(Layout);
    ASSERT_NE(At, std::string::npos) << "no layout in the program";
    Bytes.replace(At, Layout.size(), "paintbox PaintBux\n");

    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("pelotas-wine-" + std::to_string(getpid()));
    std::filesystem::create_directories(Folder);
    const std::filesystem::path Copy = Folder / "pelotas.exe", Start = Folder / "start";
    std::ofstream(Copy, std::ios::binary) << Bytes;
    std::ofstream(Start) << "#!/bin/sh\nexec '" PELOTAS_WINE "' '" << Copy.string() << "'\n";
    std::filesystem::permissions(Start, std::filesystem::perms::owner_all);

    setenv("PELOTAS_BINARY", Start.c_str(), 1);
    TProgram Program;
    unsetenv("PELOTAS_BINARY");
    int Boxes = 0;
    EXPECT_EQ(WaitClosingMessageBoxes(Program, kStart, &Boxes), std::optional<int>(1));
    EXPECT_EQ(Boxes, 1);
    EXPECT_EQ(Program.Stderr(), "pelotas: the form's layout has no paint box called PaintBox\n");
    std::filesystem::remove_all(Folder);
}

// A window made large and then small again gives the memory of its large frame back: the paint
// box and the copy it presents from.
TEST_F(Wine, AWindowMadeLargeAndSmallAgainGivesItsMemoryBack) {
    TProgram Program;
    const Window W = FindWindow(Program, kCaption, kStart);
    ASSERT_NE(W, 0u) << Program.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return WhiteWithBalls(Grab(W)); }, 10s));
    const auto Held = [&] { return StatusKiB(Program.Pid(), "VmRSS:"); };
    const long Small = Held();
    ASSERT_GT(Small, 0);
    // As large as Wine lets a window be, the screen's size: 5 MiB a frame.
    XResizeWindow(m_display, W, 1280, 1024);
    XFlush(m_display);
    long Large = 0, After = 0;
    EXPECT_TRUE(WaitUntil([&] { return (Large = Held()) > Small + 8 * 1024; }, 10s))
        << "not the memory of a large window: " << Large - Small << " KiB";
    XResizeWindow(m_display, W, 431, 338);
    XFlush(m_display);
    EXPECT_TRUE(WaitUntil([&] { return (After = Held()) < Small + 2 * 1024; }, 10s))
        << "still held: " << After - Small << " KiB";
    std::printf("VmRSS %ld KiB, %ld at 1280 x 1024, %ld after\n", Small, Large, After);
    RequestClose(W);
    EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
}

// A desktop of 192 dpi (Wine's LogPixels, in a prefix of the test's own): the program, aware
// of each monitor's density, opens at twice the layout's client size, each of the paint box's
// pixels a block of 2 x 2; a resize to a size that is no multiple of 2 leaves a white strip
// past the last whole block.
TEST_F(Wine, OnADesktopOf192DpiEachPixelIsABlockOfTwo) {
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("pelotas-wine-dpi-" + std::to_string(getpid()));
    const std::string Prefix = (Folder / "prefix").string();
    std::filesystem::create_directories(Folder);
    const std::string Wine = "env PELOTAS_WINEPREFIX='" + Prefix + "' '" PELOTAS_WINE "'";
    ASSERT_EQ(std::system(("timeout 120 " + Wine + " wineboot --init >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("timeout 60 " + Wine +
                           " reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD"
                           " /d 192 /f >/dev/null 2>&1")
                              .c_str()),
              0);
    constexpr int K = 2;
    {
        std::vector<std::string> Environment = TProgram::CurrentEnvironment();
        Environment.push_back("PELOTAS_WINEPREFIX=" + Prefix);
        const unsigned Before = unsigned(std::time(nullptr));
        TProgram Program(Environment);
        const Window W = FindWindow(Program, kCaption, kStart);
        ASSERT_NE(W, 0u) << Program.Stderr();
        XWindowAttributes Attributes;
        ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
        EXPECT_EQ(Attributes.width, 431 * K);
        EXPECT_EQ(Attributes.height, 338 * K);
        // Waited for rather than read off the first picture: under load one early picture
        // under Wine was once seen out of its blocks, never the next; a wrong scale stays wrong.
        TPicture Picture;
        EXPECT_TRUE(WaitUntil(
            [&] {
                Picture = Grab(W);
                return Picture.Count([](unsigned long P) { return P == 0; }) > 0 &&
                       InBlocks(Picture, K, Picture.Width, Picture.Height);
            },
            10s))
            << "no frame with a ball in it, drawn in blocks of " << K << " x " << K;
        // Where a ball is too small to show its colour, bites it takes out of others go unseen:
        // TheBallsStayWholeFrameAfterFrame starts again for a run without one; here the scale
        // is what is looked at.
        const std::optional<std::vector<TBall>> Balls =
            BallsOfRun(W, K, Before, unsigned(std::time(nullptr)));
        EXPECT_TRUE(Balls) << "not the run's balls";
        if (Balls && !HasATinyBall(*Balls))
            ExpectTheBallsWholeFrameAfterFrame(W, K, 3s);

        ExpectAStripPastTheBlocksAfterAResize(W, K, 10s);
        RequestClose(W);
        EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
    }
    EXPECT_EQ(std::system(("WINEPREFIX='" + Prefix + "' timeout 30 wineserver -k").c_str()), 0);
    std::filesystem::remove_all(Folder);
}

} // namespace
