// The Windows program under Wine, in the X server the suite runs in (Xvfb): its window, its
// balls, its icon, how it ends, and how it says that it failed.

#include "XHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

// Wine starts in a second or two once its prefix is made; on a busy machine in more.
constexpr auto kStart = 60s;

class Wine : public XTest {};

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
    const std::string Said = Program.Stderr();
    EXPECT_EQ(Said.rfind("pelotas: ", 0), 0u) << Said;
    EXPECT_NE(Said.find("PaintBox"), std::string::npos) << Said;
    EXPECT_EQ(std::count(Said.begin(), Said.end(), '\n'), 1) << Said;
    EXPECT_EQ(Said.back(), '\n') << Said;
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

        ExpectAStripPastTheBlocksAfterAResize(W, K, 10s);
        RequestClose(W);
        EXPECT_EQ(Program.Wait(20s), std::optional<int>(0)) << Program.Stderr();
    }
    EXPECT_EQ(std::system(("WINEPREFIX='" + Prefix + "' timeout 30 wineserver -k").c_str()), 0);
    std::filesystem::remove_all(Folder);
}

} // namespace
