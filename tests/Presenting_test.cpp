// What a window does with the paint box's pixels: when it presents them, how it lays them out
// for the display, where it opens.

#include "platform/draw/PixelFormat.h"
#include "platform/framework/PaintBox.h"
#include "platform/window/Frames.h"
#include "platform/window/Placement.h"
#include "platform/window/Visual.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <vector>

using namespace std::chrono_literals;
using platform::TPixelFormat;

namespace platform {
// A placement as a failure shows it.
void PrintTo(const TPlacement& Place, std::ostream* Out) {
    *Out << "scale " << Place.Scale << " at " << Place.X << ", " << Place.Y;
}
} // namespace platform

namespace {

struct TFormatCase {
    const char* Name;
    TPixelFormat Format;
    std::uint32_t Expected; // 0x00AABBCC (red, green, blue) as stored
};

TEST(PixelFormat, LaysOutEachVisualsChannelsWhereItsMasksSay) {
    const std::uint32_t Rgb = 0xAABBCC;
    const TFormatCase Cases[] = {
        {"depth 24", {32, 0xFF0000, 0xFF00, 0xFF, 0, false}, 0xAABBCC},
        {"depth 32, opaque", {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}, 0xFFAABBCC},
        {"blue first", {32, 0xFF, 0xFF00, 0xFF0000, 0, false}, 0xCCBBAA},
        {"depth 16",
         {16, 0xF800, 0x07E0, 0x001F, 0, false},
         (0xAAu >> 3) << 11 | (0xBBu >> 2) << 5 | 0xCCu >> 3},
        {"depth 15",
         {16, 0x7C00, 0x03E0, 0x001F, 0, false},
         (0xAAu >> 3) << 10 | (0xBBu >> 3) << 5 | 0xCCu >> 3},
        {"depth 24, the other byte order", {32, 0xFF0000, 0xFF00, 0xFF, 0, true}, 0xCCBBAA00},
        // Each channel's 8 bits repeated below themselves: full stays full.
        {"depth 30",
         {32, 0x3FF00000, 0xFFC00, 0x3FF, 0, false},
         0x2AAu << 20 | 0x2EEu << 10 | 0x333u},
    };
    for (const TFormatCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_TRUE(Case.Format.Writable());
        // A 2 x 1 source, the pixel of interest at the right, written at scale 2 into 4 x 2.
        const std::uint32_t Source[2] = {0x000000, Rgb};
        const int Bytes = Case.Format.BitsPerPixel / 8;
        std::vector<std::uint8_t> Target(std::size_t(4 * Bytes * 2), 0x5A);
        platform::WriteScaled(Source, 2, {1, 0, 2, 1}, 2, Case.Format, Target.data(),
                              std::size_t(4 * Bytes));
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 4; ++X) {
                std::uint32_t Stored = 0;
                std::memcpy(&Stored, Target.data() + (Y * 4 + X) * Bytes, std::size_t(Bytes));
                if (X < 2)
                    EXPECT_EQ(Stored, Bytes == 2 ? 0x5A5Au : 0x5A5A5A5Au)
                        << "outside the rectangle";
                else
                    EXPECT_EQ(Stored, Case.Expected) << "at " << X << ", " << Y;
            }
    }
}

TEST(PixelFormat, OnlyLayoutsItCanWriteAreWritable) {
    EXPECT_TRUE((TPixelFormat{32, 0xFF0000, 0xFF00, 0xFF, 0, false}).Native());
    EXPECT_FALSE((TPixelFormat{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}).Native());
    const TPixelFormat Unwritable[] = {
        {24, 0xFF0000, 0xFF00, 0xFF, 0, false},          // packed 24 bits
        {32, 0xF0F000, 0xFF00, 0xFF, 0, false},          // a channel in two pieces
        {16, 0xFF0000, 0xFF00, 0xFF, 0, false},          // wider than the pixel
        {32, 0xFF0000, 0xFFFF00, 0xFF, 0, false},        // channels overlapping
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000001, false}, // alpha over a channel
    };
    for (const TPixelFormat& Format : Unwritable)
        EXPECT_FALSE(Format.Writable()) << std::hex << Format.Red << " " << Format.Green;
}

struct TPlaceCase {
    const char* Name;
    int Scale, Left, Top, Width, Height, ScreenWidth, ScreenHeight;
    platform::TPlacement Expected;
};

TEST(PlaceWindow, TheWindowFitsTheScreenItOpensOn) {
    const TPlaceCase Cases[] = {
        {"as the layout says", 1, 215, 153, 431, 338, 1280, 1024, {1, 215, 153}},
        {"scaled, fitting", 2, 215, 153, 431, 338, 2000, 1500, {2, 430, 306}},
        {"scale 8 on 1920 x 1200", 8, 215, 153, 431, 338, 1920, 1200, {3, 627, 186}},
        {"scale 3 on 1920 x 1200: moved back", 3, 215, 153, 431, 338, 1920, 1200, {3, 627, 186}},
        {"a screen smaller than the form", 2, 215, 153, 431, 338, 400, 300, {1, 0, 0}},
        {"a place off the screen", 1, -50, 5000, 431, 338, 1280, 1024, {1, 0, 686}},
        {"numbers that overflow when scaled",
         8,
         INT_MAX / 2,
         INT_MAX / 2,
         10,
         10,
         1000,
         1000,
         {8, 920, 920}},
    };
    for (const TPlaceCase& Case : Cases)
        EXPECT_EQ(platform::PlaceWindow(Case.Scale, Case.Left, Case.Top, Case.Width, Case.Height,
                                        Case.ScreenWidth, Case.ScreenHeight),
                  Case.Expected)
            << Case.Name;
}

struct TMonitorsCase {
    const char* Name;
    int Scale, Left, Top;
    std::vector<platform::TMonitor> Monitors; // on a screen of 1920 x 1024, the primary first
    platform::TPlacement Expected;
};

// The form of 431 x 338 at its place: within the monitor that holds that place, or the primary
// one, wholly on it where it fits there, its scale lowered until it does.
TEST(PlaceWindow, TheWindowOpensWhollyOnTheMonitorThatHoldsItsPlace) {
    const platform::TMonitor Small = {0, 0, 640, 480}, Large = {640, 0, 1280, 1024};
    const TMonitorsCase Cases[] = {
        {"no monitors: the screen", 2, 215, 153, {}, {2, 430, 306}},
        {"the small one holds the place: scale 1, moved back onto it",
         2,
         215,
         153,
         {Small, Large},
         {1, 209, 142}},
        {"the place on the second one listed", 2, 215, 153, {Large, Small}, {1, 209, 142}},
        {"the large one at the corner: scale 2, moved back onto it",
         2,
         215,
         153,
         {{0, 0, 1280, 1024}, {1280, 0, 640, 480}},
         {2, 418, 306}},
        {"the place on a monitor off the corner: scaled from the monitor's corner",
         2,
         700,
         100,
         {Small, Large},
         {2, 760, 200}},
        {"no monitor holds the place: the primary one",
         2,
         215,
         153,
         {{1000, 0, 800, 600}, {1800, 0, 120, 1024}},
         {1, 1000, 153}},
        {"a monitor past the screen's edge: as far as it is on the screen",
         2,
         215,
         153,
         {{0, 0, 4000, 4000}},
         {2, 430, 306}},
        {"monitors wholly off the screen or empty: the screen",
         1,
         215,
         153,
         {{5000, 5000, 100, 100}, {0, 0, 0, 0}, {0, 0, -5, 100}},
         {1, 215, 153}},
        {"a monitor smaller than the form: its corner",
         2,
         215,
         153,
         {{0, 0, 400, 300}, Large},
         {1, 0, 0}},
        {"numbers that overflow", 8, INT_MAX, INT_MIN, {Small}, {1, 209, 0}},
    };
    for (const TMonitorsCase& Case : Cases)
        EXPECT_EQ(platform::PlaceWindow(Case.Scale, Case.Left, Case.Top, 431, 338, 1920, 1024,
                                        Case.Monitors),
                  Case.Expected)
            << Case.Name;
}

bool Readable(int Fd) {
    pollfd Wait = {Fd, POLLIN, 0};
    return poll(&Wait, 1, 0) == 1;
}

void Draw(platform::TPaintBox& PaintBox) {
    std::scoped_lock Lock(PaintBox.Canvas);
    PaintBox.Canvas.Ellipse(1, 1, 9, 9);
}

// Took the way a present takes what changed: under the lock, the damage cleared.
void Present(platform::TPaintBox& PaintBox, platform::TFrames& Frames) {
    std::scoped_lock Lock(PaintBox.Canvas);
    const bool Changed = !PaintBox.Surface().Damage().Empty();
    PaintBox.Surface().Damage().Clear();
    Frames.Took(Changed);
}

TEST(Frames, DrawingWakesTheLoopOnlyAfterAQuietSpellAndNotWhileHidden) {
    platform::TPaintBox PaintBox("PaintBox", 40, 30, platform::clWhite);
    platform::TFrames Frames(PaintBox, 16ms);
    const auto T0 = platform::TFrames::TClock::now();
    EXPECT_EQ(Frames.MillisecondsToFrame(T0), -1) << "nothing to show before it is shown";

    Frames.OnShow();
    ASSERT_EQ(Frames.MillisecondsToFrame(T0), 0);
    ASSERT_TRUE(Frames.Due(T0));
    EXPECT_FALSE(Frames.Due(T0)) << "one frame a period";
    Draw(PaintBox);
    EXPECT_FALSE(Readable(Frames.WakeDescriptor())) << "frames are running: no wake-up";
    Present(PaintBox, Frames); // found the drawing
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 10ms), 6) << "the next frame, a period on";
    ASSERT_TRUE(Frames.Due(T0 + 16ms));
    Present(PaintBox, Frames); // found nothing: frames stop
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 16ms), -1);

    Draw(PaintBox);
    EXPECT_TRUE(Readable(Frames.WakeDescriptor())) << "the first drawing after a quiet spell";
    Frames.OnWake();
    EXPECT_FALSE(Readable(Frames.WakeDescriptor()));
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 20ms), 12);
    ASSERT_TRUE(Frames.Due(T0 + 32ms));
    Present(PaintBox, Frames);

    Frames.OnHide();
    EXPECT_FALSE(Frames.Due(T0 + 48ms)) << "hidden: nothing to present";
    Draw(PaintBox);
    EXPECT_FALSE(Readable(Frames.WakeDescriptor())) << "hidden: nothing to wake for";
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 40ms), -1);
    Frames.OnShow();
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 40ms), 0) << "shown again: a frame at once";
}

// The drawing raised the wake-up just before the window was hidden, and the loop reads it
// after: frames must not start for a window no one sees, nor the loop spin on a frame that a
// hidden window never presents.
TEST(Frames, AWakeUpRaisedBeforeTheWindowWasHiddenStartsNoFrames) {
    platform::TPaintBox PaintBox("PaintBox", 40, 30, platform::clWhite);
    platform::TFrames Frames(PaintBox, 16ms);
    const auto T0 = platform::TFrames::TClock::now();
    Frames.OnShow();
    ASSERT_TRUE(Frames.Due(T0));
    Present(PaintBox, Frames); // found nothing: frames stop
    Draw(PaintBox);
    ASSERT_TRUE(Readable(Frames.WakeDescriptor()));
    Frames.OnHide();
    Frames.OnWake();
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 20ms), -1);
    EXPECT_FALSE(Frames.Due(T0 + 20ms));
    Frames.OnShow();
    EXPECT_EQ(Frames.MillisecondsToFrame(T0 + 20ms), 0) << "shown again: a frame at once";
}

} // namespace
