#pragma once

// The ball worker: a thread that owns one ball and steps it every 10 ms until asked to stop.

#include "Objgraf.h"
#include "platform/framework/Thread.h"

#include <memory>

// A uniform integer in [0, N) from the standard generator; 0, without a draw, for N = 0.
int Random(int N);

class THebraPelota : public platform::TThread {
public:
    // Draws the ball's colour, place, size and direction on the calling thread. Make workers
    // with platform::NewThread, which starts the thread once the ball exists.
    explicit THebraPelota(platform::TPaintBox& PaintBox);

    const TPelota& GetBall() const { return *Ball; }

protected:
    ~THebraPelota() override;
    void Execute() override;

private:
    std::unique_ptr<TPelota> Ball;
};
