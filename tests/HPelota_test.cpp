#include "HPelota.h"

#include "Balls.h"
#include "Helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using platform::clWhite;
using platform::NewThread;
using platform::TPaintBox;
using testing_support::BallsOf;
using testing_support::LetWorkersRun;
using testing_support::Snapshot;
using testing_support::StateOf;
using testing_support::TBall;
using testing_support::TBallState;
using testing_support::WaitUntil;

namespace {

TDirection CodeOf(const TBallState& State) {
    return TDirection((State.DirY > 0 ? dirDown : dirUp) | (State.DirX > 0 ? dirRight : dirLeft));
}

// Makes a worker while holding the drawing lock, so its ball cannot take a step before it is
// read, then stops it.
TBallState DrawOneBall(TPaintBox& Box) {
    std::unique_lock Lock(Box.Canvas);
    platform::TThreadPtr<THebraPelota> Worker = NewThread<THebraPelota>(Box);
    const TBallState State = StateOf(Worker->GetBall());
    Worker->Terminate();
    Lock.unlock();
    Worker.WaitFor(); // and with it the worker is released
    return State;
}

} // namespace

TEST(Random, StaysInRangeAndDrawsNothingForZero) {
    std::srand(3);
    const int Next = std::rand();
    std::srand(3);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(std::rand(), Next);
    for (int I = 0; I < 1000; ++I) {
        const int Value = Random(7);
        ASSERT_GE(Value, 0);
        ASSERT_LT(Value, 7);
    }
}

TEST(BallWorker, DrawsEveryValueWithinItsRange) {
    TPaintBox Box("Box", 431, 338, clWhite);
    std::srand(12345);
    std::map<std::pair<int, int>, int> Diagonals;
    std::set<int> Radii;
    std::array<int, 3> ChannelMax{}, ChannelMin{255, 255, 255};
    const int Count = 2000;
    for (int I = 0; I < Count; ++I) {
        const TBallState Ball = DrawOneBall(Box);
        ASSERT_EQ(Ball.Color >> 24, 0u);
        for (int C = 0; C < 3; ++C) {
            const int Channel = int((Ball.Color >> (8 * C)) & 0xFF);
            ChannelMax[C] = std::max(ChannelMax[C], Channel);
            ChannelMin[C] = std::min(ChannelMin[C], Channel);
        }
        ASSERT_GE(Ball.X, 0);
        ASSERT_LT(Ball.X, 431);
        ASSERT_GE(Ball.Y, 0);
        ASSERT_LT(Ball.Y, 338);
        ASSERT_GE(Ball.Radius, 1);
        ASSERT_LE(Ball.Radius, 40);
        ASSERT_EQ(Ball.Speed, 5);
        ++Diagonals[{Ball.DirX, Ball.DirY}];
        Radii.insert(Ball.Radius);
    }
    EXPECT_EQ(ChannelMax, (std::array<int, 3>{254, 254, 254}));
    EXPECT_EQ(ChannelMin, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Radii.size(), 40u);
    ASSERT_EQ(Diagonals.size(), 4u);
    for (const auto& [Direction, Seen] : Diagonals) {
        EXPECT_NE(Direction.first, 0);
        EXPECT_NE(Direction.second, 0);
        EXPECT_NEAR(Seen, Count / 4, Count / 20) << Direction.first << "," << Direction.second;
    }
}

// A worker is marked to be released once finished: the wait on it releases it, and leaves its
// holder empty, as the window's entries are after its waits.
TEST(BallWorker, IsReleasedByTheWaitOnIt) {
    TPaintBox Box("Box", 100, 100, clWhite);
    platform::TThreadPtr<THebraPelota> Worker = NewThread<THebraPelota>(Box);
    Worker->Terminate();
    Worker.WaitFor();
    EXPECT_FALSE(Worker);
}

// Asked to stop while its first step waits for the drawing lock, a worker finishes at most that
// step, and once waited for it never draws again.
TEST(BallWorker, StopsAfterAtMostTheStepUnderWayAndThenDrawsNothing) {
    TPaintBox Box("Box", 300, 200, clWhite);
    std::srand(99);
    std::unique_lock Lock(Box.Canvas);
    platform::TThreadPtr<THebraPelota> Worker = NewThread<THebraPelota>(Box);
    Worker->SetFreeOnTerminate(false); // so the ball can still be read after the wait
    const TBallState Start = StateOf(Worker->GetBall());
    Worker->Terminate();
    Lock.unlock();
    Worker.WaitFor();

    TPaintBox TwinBox("Twin", 300, 200, clWhite);
    TPelota Twin(TwinBox, Start.Color, Start.X, Start.Y, Start.Radius, CodeOf(Start), 5);
    Twin.Move();
    const TBallState End = StateOf(Worker->GetBall());
    const auto Drawn = Snapshot(Box);
    if (End == Start) {
        TPaintBox Blank("Blank", 300, 200, clWhite);
        EXPECT_EQ(Drawn, Snapshot(Blank));
    } else {
        EXPECT_EQ(End, StateOf(Twin)) << "more than one step after the stop request";
        EXPECT_EQ(Drawn, Snapshot(TwinBox));
    }

    LetWorkersRun(20);
    EXPECT_EQ(Snapshot(Box), Drawn);
}

// The balls of one run, drawn one worker after another, are exactly those of the recipe (the
// draws one by one, red, green and blue in the colour's low, middle and high bytes), on a box
// neither square nor white and on boxes with no room, where a place is 0 and takes no draw.
TEST(BallWorker, AFixedSeedGivesExactlyTheBallsOfItsDraws) {
    const struct { int Width, Height; } Boxes[] = {{431, 338}, {0, 100}, {100, 0}, {0, 0}};
    for (const auto& Size : Boxes)
        for (unsigned Seed : {1u, 2u, 12345u, 4000000000u}) {
            SCOPED_TRACE(std::to_string(Size.Width) + " x " + std::to_string(Size.Height) +
                         ", seed " + std::to_string(Seed));
            TPaintBox Box("Box", Size.Width, Size.Height, 0x336699);
            std::vector<TBallState> Expected, Drawn;
            for (const TBall& Ball : BallsOf(Seed, Size.Width, Size.Height)) {
                const platform::TColor Color = Ball.Red | Ball.Green << 8 | Ball.Blue << 16;
                Expected.push_back({Color, Ball.X, Ball.Y, Ball.Radius, Ball.DirX, Ball.DirY, 5});
            }
            std::srand(Seed);
            for (std::size_t I = 0; I < Expected.size(); ++I)
                Drawn.push_back(DrawOneBall(Box));
            EXPECT_EQ(Drawn, Expected);
        }
}

// 5 pixels a step on each axis and at least 10 ms between steps: read off the drawing, so
// that the ball is never touched from here while its worker moves it.
TEST(BallWorker, StepsFivePixelsEveryTenMilliseconds) {
    constexpr int kSide = 600;
    TPaintBox Box("Box", kSide, kSide, clWhite);
    // Where the ball is drawn: its box's left and top edges.
    const auto Place = [&]() -> std::optional<std::pair<int, int>> {
        const auto Pixels = Snapshot(Box);
        int Left = kSide, Top = kSide;
        for (int Y = 0; Y < kSide; ++Y)
            for (int X = 0; X < kSide; ++X)
                if (Pixels[std::size_t(Y * kSide + X)] != platform::ToPixel(clWhite)) {
                    Left = std::min(Left, X);
                    Top = std::min(Top, Y);
                }
        if (Left == kSide)
            return std::nullopt;
        return std::pair{Left, Top};
    };
    std::srand(7);
    platform::TThreadPtr<THebraPelota> Worker = NewThread<THebraPelota>(Box);
    std::optional<std::pair<int, int>> Last;
    ASSERT_TRUE(WaitUntil([&] { return (Last = Place()).has_value(); }));
    const auto Start = std::chrono::steady_clock::now();
    // A step moves the box 5 pixels on each axis, or less where it meets an edge; never more.
    int Travelled = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const auto Now = Place();
        if (!Now)
            return false;
        const int Dx = std::abs(Now->first - Last->first),
                  Dy = std::abs(Now->second - Last->second);
        Travelled += std::max(Dx, Dy);
        Last = Now;
        return Travelled >= 150;
    })) << "the ball does not move";
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    Worker->Terminate();
    Worker.WaitFor();
    // 150 pixels are at least 30 steps, each followed by a 10 ms pause.
    EXPECT_GE(Elapsed, std::chrono::milliseconds(290)) << "faster than 5 pixels per 10 ms";
}
