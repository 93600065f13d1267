#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Polls Condition until it holds or Bound has passed; says which. A test that depends on
// timing waits for what it needs this way, never for a fixed time.
template <class F>
bool WaitUntil(F Condition, std::chrono::steady_clock::duration Bound = std::chrono::seconds(10)) {
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testing_support
