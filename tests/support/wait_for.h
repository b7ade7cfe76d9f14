#pragma once

// Waiting in tests for a condition another thread or process brings about: the condition is
// polled every couple of milliseconds until it holds or the patience (generous, so that a
// loaded machine passes too) has run out. False when it never held.

#include <chrono>
#include <thread>

namespace testing_support {

inline constexpr std::chrono::seconds kWaitPatience{30};
// The same patience in milliseconds, as QTest::qWaitFor takes it.
inline constexpr int kWaitPatienceMs = int(std::chrono::milliseconds(kWaitPatience).count());

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds patience = kWaitPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testing_support
