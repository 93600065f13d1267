/*
 * Tests circles and balls on a paint box: the range check on their coordinates, the decoding of a
 * direction code, the single step with its bounces, and the pixels that drawing and erasing leave.
 * A setter given a coordinate out of range pulls it to an edge and throws; a step shows the same
 * pull as a reversed direction on that axis, with no exception reaching the caller. The ball tests
 * use a fixture that builds a new paint box for each test, so one can resize or paint it without
 * affecting the next.
 */
#include "Objgraf.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using platform::clBlack;
using platform::clWhite;
using platform::TPaintBox;
using testing_support::Snapshot;

namespace {

// Differs from both clBlack and clWhite, so a pixel tells the fill from the rim and the
// background.
constexpr platform::TColor kGreen = 0x00C000;

// The upper limit is the box's side less the diameter: 100 - 2 * 10 = 80. In a box of 15 it is -5,
// so 0 passes the test against zero, exceeds -5 and is stored as -5, while -5 fails the first test
// and becomes 0.
TEST(BoundedSetter, PullsToTheEdgeAndSignals) {
    const struct {
        int BoxSize, Radius, Value, Stored;
        bool Signals;
    } Cases[] = {
        {100, 10, 0, 0, false},      {100, 10, 45, 45, false},
        {100, 10, 80, 80, false}, // exactly at the limit: accepted
        {100, 10, -1, 0, true},      {100, 10, 81, 80, true},
        {100, 10, INT_MIN, 0, true}, {100, 10, INT_MAX, 80, true},
        {15, 10, 0, -5, true}, // narrower than the diameter: the limit is negative
        {15, 10, -5, 0, true}, // and a negative value is tested first
        {15, 10, 7, -5, true},       {0, 1, 0, -2, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE("box " + std::to_string(Case.BoxSize) + " radius " +
                     std::to_string(Case.Radius) + " value " + std::to_string(Case.Value));
        // The varied size is the width for SetX and the height for SetY, with the other side kept
        // at 50: a setter that measured the wrong side would refuse 80 in the box of 100.
        TPaintBox Wide("Wide", Case.BoxSize, 50, clWhite);
        TCirculo OnX(Wide, kGreen, 1, 1, Case.Radius);
        TPaintBox Tall("Tall", 50, Case.BoxSize, clWhite);
        TCirculo OnY(Tall, kGreen, 1, 1, Case.Radius);
        if (Case.Signals) {
            EXPECT_THROW(OnX.SetX(Case.Value), EFueraRango);
            EXPECT_THROW(OnY.SetY(Case.Value), EFueraRango);
        } else {
            EXPECT_NO_THROW(OnX.SetX(Case.Value));
            EXPECT_NO_THROW(OnY.SetY(Case.Value));
        }
        // Holds after a throw too: the edge is stored before the signal, so whoever catches
        // EFueraRango finds the coordinate already corrected.
        EXPECT_EQ(OnX.GetX(), Case.Stored);
        EXPECT_EQ(OnY.GetY(), Case.Stored);
        EXPECT_EQ(OnX.GetY(), 1) << "the other axis is untouched";
    }
}

// Bits 1 and 2 give down and up, 4 and 8 right and left. Code 11 is 8 + 2 + 1: left, with down
// winning over up, hence {-1, 1}.
TEST(Direction, DecodesEveryCodeWithDownAndRightWinningTheirPairs) {
    const struct {
        int DirX, DirY;
    } Expected[16] = {{0, 0},  {0, 1},  {0, -1},  {0, 1},  {1, 0}, {1, 1}, {1, -1}, {1, 1},
                      {-1, 0}, {-1, 1}, {-1, -1}, {-1, 1}, {1, 0}, {1, 1}, {1, -1}, {1, 1}};
    TPaintBox Box("Box", 100, 100, clWhite);
    for (int Code = 0; Code < 16; ++Code) {
        TPelota Ball(Box, kGreen, 10, 10, 5, TDirection(Code), 5);
        EXPECT_EQ(Ball.GetDirX(), Expected[Code].DirX) << "code " << Code;
        EXPECT_EQ(Ball.GetDirY(), Expected[Code].DirY) << "code " << Code;
    }
}

// A 100 x 80 paint box and balls of radius 10: X runs 0..80 and Y 0..60.
class BallStep : public testing::Test {
protected:
    TPaintBox Box{"Box", 100, 80, clWhite};
};

// Each axis steps and bounces by itself, so a signal on X does not cost the ball its move on Y.
// From 78, 58 the step reaches 83, 63, is pulled to 80, 60 and reverses both directions.
TEST_F(BallStep, BouncesOffEdgesAndCorners) {
    const struct {
        const char* Name;
        int X, Y;
        TDirection Direction;
        int NewX, NewY, NewDirX, NewDirY;
    } Cases[] = {
        {"inside", 40, 30, dirRight | dirDown, 45, 35, 1, 1},
        {"left edge, the vertical move still made", 3, 30, dirLeft | dirDown, 0, 35, 1, 1},
        {"still at the right limit: no signal", 80, 30, dirDown, 80, 35, 0, 1},
        {"right from the limit", 80, 30, dirRight | dirDown, 80, 35, -1, 1},
        {"top edge", 40, 2, dirRight | dirUp, 45, 0, 1, 1},
        {"bottom limit", 40, 60, dirLeft | dirDown, 35, 60, -1, -1},
        {"corner: both reverse in one step", 78, 58, dirRight | dirDown, 80, 60, -1, -1},
        {"far outside, moving left", 92, 30, dirLeft | dirDown, 80, 35, 1, 1},
        {"far outside, moving up", 40, 72, dirRight | dirUp, 45, 60, 1, 1},
        {"no flags: never moves", 40, 30, 0, 40, 30, 0, 0},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TPelota Ball(Box, kGreen, Case.X, Case.Y, 10, Case.Direction, 5);
        Ball.Move();
        EXPECT_EQ(Ball.GetX(), Case.NewX);
        EXPECT_EQ(Ball.GetY(), Case.NewY);
        EXPECT_EQ(Ball.GetDirX(), Case.NewDirX);
        EXPECT_EQ(Ball.GetDirY(), Case.NewDirY);
        Ball.Erase();
    }
}

// The constructor keeps 92 as given. The first step, to 87, is pulled to 80 and turns the ball
// right; the second, to 85, is pulled again and turns it left, and from there it travels freely.
TEST_F(BallStep, AFarOutsideStartIsPulledBackTwiceThenMovesNormally) {
    TPelota Ball(Box, kGreen, 92, 30, 10, dirLeft | dirDown, 5);
    const int Expected[][2] = {{80, 1}, {80, -1}, {75, -1}, {70, -1}};
    for (const auto& [X, DirX] : Expected) {
        Ball.Move();
        EXPECT_EQ(Ball.GetX(), X);
        EXPECT_EQ(Ball.GetDirX(), DirX);
    }
}

TEST_F(BallStep, AShrunkBoxPullsBallsBackAtTheirNextStep) {
    TPelota Returning(Box, kGreen, 70, 30, 10, dirLeft | dirDown, 5);
    TPelota Inside(Box, kGreen, 30, 30, 10, dirRight | dirDown, 5);
    Box.SetSize(60, 80); // X now runs 0..40
    Returning.Move();
    EXPECT_EQ(Returning.GetX(), 40);
    EXPECT_EQ(Returning.GetDirX(), 1) << "reversed although it was already heading inside";
    Inside.Move();
    EXPECT_EQ(Inside.GetX(), 35);
    EXPECT_EQ(Inside.GetDirX(), 1);
}

// Rightwards, 0 + 5 exceeds -5 and is stored as -5; leftwards, -5 - 5 is below zero and is stored
// as 0. The ball alternates between the two without settling.
TEST_F(BallStep, InABoxNarrowerThanTheBallEveryStepBounces) {
    Box.SetSize(15, 80); // limit 15 - 20 = -5
    TPelota Ball(Box, kGreen, 0, 30, 10, dirRight | dirDown, 5);
    const int Expected[][2] = {{-5, -1}, {0, 1}, {-5, -1}, {0, 1}};
    for (const auto& [X, DirX] : Expected) {
        Ball.Move();
        EXPECT_EQ(Ball.GetX(), X);
        EXPECT_EQ(Ball.GetDirX(), DirX);
    }
}

TEST_F(BallStep, ShowDrawsABlackRimAroundItsColourAndEraseUndoesIt) {
    const auto Before = Snapshot(Box);
    TPelota Ball(Box, kGreen, 20, 30, 8, dirRight | dirDown, 5);
    Ball.Show();
    const platform::TSurface& Surface = Box.Surface();
    EXPECT_EQ(Surface.Pixel(28, 38), kGreen);
    EXPECT_EQ(Surface.Pixel(20, 38), clBlack) << "left side of the box";
    EXPECT_EQ(Surface.Pixel(35, 38), clBlack) << "right side, X + 2R - 1";
    EXPECT_EQ(Surface.Pixel(28, 30), clBlack);
    EXPECT_EQ(Surface.Pixel(28, 45), clBlack);
    EXPECT_EQ(Surface.Pixel(19, 38), clWhite);
    EXPECT_EQ(Surface.Pixel(36, 38), clWhite) << "X + 2R is outside";
    EXPECT_EQ(Surface.Pixel(28, 46), clWhite);
    EXPECT_EQ(Surface.Pixel(20, 30), clWhite) << "the box's corner is not the disc's";
    Ball.Erase();
    EXPECT_EQ(Snapshot(Box), Before);
}

TEST_F(BallStep, ACircleIsOutlinedInItsOwnColour) {
    TCirculo Circle(Box, kGreen, 20, 30, 8);
    Circle.Show();
    EXPECT_EQ(Box.Surface().Pixel(20, 38), kGreen);
    EXPECT_EQ(Box.Surface().Pixel(28, 38), kGreen);
}

// On a paint box of a colour other than white, so that erasing in white would show.
TEST_F(BallStep, AMovingBallLeavesNoTrail) {
    constexpr platform::TColor kSlate = 0x665533;
    TPaintBox Slate("Slate", 100, 80, kSlate);
    TPelota Ball(Slate, kGreen, 50, 10, 7, dirLeft | dirDown, 5);
    // Enough steps to bounce off all four sides: X runs 50 to 0, to 86 and back to 31.
    for (int I = 0; I < 40; ++I)
        Ball.Move();
    TPaintBox Fresh("Fresh", 100, 80, kSlate);
    TPelota Twin(Fresh, kGreen, Ball.GetX(), Ball.GetY(), 7, 0, 5);
    Twin.Show();
    EXPECT_EQ(Snapshot(Slate), Snapshot(Fresh));
}

TEST_F(BallStep, EraseAfterAResizeStillPaintsAtTheOldPlace) {
    TPelota Ball(Box, kGreen, 50, 20, 10, dirRight | dirDown, 5);
    Ball.Show();
    Box.SetSize(60, 80); // cuts the ball in half
    // X is still 50, past the new limit of 40. Erasing must use that position as it stands, since
    // pulling it back first would leave the visible half behind.
    Ball.Erase();
    TPaintBox Blank("Blank", 60, 80, clWhite);
    EXPECT_EQ(Snapshot(Box), Snapshot(Blank));
}

} // namespace
