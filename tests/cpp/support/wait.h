// Waiting in tests: polls a condition until it holds, within a bound that
// leaves room for a machine busy with other builds and tests. Answers
// whether the condition came; the caller's assertion names what it was.
#pragma once

#include <chrono>
#include <thread>

namespace zp::test {

inline constexpr std::chrono::milliseconds kBusyMachineBound{30'000};

template <class Check>
bool wait_until(Check check, std::chrono::milliseconds bound = kBusyMachineBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zp::test
