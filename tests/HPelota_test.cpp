#include "HPelota.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

using platform::clWhite;
using platform::NewThread;
using platform::TPaintBox;
using testing_support::LetWorkersRun;
using testing_support::Snapshot;

namespace {

struct TBallState {
    platform::TColor Color;
    int X, Y, Radius, DirX, DirY, Speed;
    bool operator==(const TBallState&) const = default;
};

TBallState StateOf(const TPelota& Ball) {
    return {Ball.GetColor(), Ball.GetX(),    Ball.GetY(),    Ball.GetRadius(),
            Ball.GetDirX(),  Ball.GetDirY(), Ball.GetSpeed()};
}

TDirection CodeOf(const TBallState& State) {
    return TDirection((State.DirY > 0 ? dirDown : dirUp) | (State.DirX > 0 ? dirRight : dirLeft));
}

// Makes a worker while holding the drawing lock, so its ball cannot take a step before it is
// read, then stops it.
TBallState DrawOneBall(TPaintBox& Box) {
    std::unique_lock Lock(Box.Canvas);
    THebraPelota* Worker = NewThread<THebraPelota>(Box);
    const TBallState State = StateOf(Worker->GetBall());
    Worker->Terminate();
    Lock.unlock();
    Worker->WaitFor(); // and with it the worker is released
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

TEST(BallWorker, AnEmptyPaintBoxGivesPositionZero) {
    TPaintBox Flat("Flat", 0, 100, clWhite);
    TPaintBox Thin("Thin", 100, 0, clWhite);
    TPaintBox Empty("Empty", 0, 0, clWhite);
    for (int I = 0; I < 50; ++I) {
        EXPECT_EQ(DrawOneBall(Flat).X, 0);
        EXPECT_EQ(DrawOneBall(Thin).Y, 0);
        const TBallState Ball = DrawOneBall(Empty);
        EXPECT_EQ(Ball.X + Ball.Y, 0);
    }
}

// Asked to stop while its first step waits for the drawing lock, a worker finishes at most that
// step, and once waited for it never draws again.
TEST(BallWorker, StopsAfterAtMostTheStepUnderWayAndThenDrawsNothing) {
    TPaintBox Box("Box", 300, 200, clWhite);
    std::srand(99);
    std::unique_lock Lock(Box.Canvas);
    THebraPelota* Worker = NewThread<THebraPelota>(Box);
    Worker->SetFreeOnTerminate(false); // so the ball can still be read after the wait
    const TBallState Start = StateOf(Worker->GetBall());
    Worker->Terminate();
    Lock.unlock();
    Worker->WaitFor();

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
    Worker->Free();
}
