// Polls a condition until it holds or a time limit passes: daemons and
// jobs change state on their own time, and a test waits for the state it
// needs instead of sleeping a guessed while. Returns whether it held.
#pragma once

#include <chrono>
#include <thread>

namespace sorvek::test_support {

template <typename condition>
bool wait_until(condition holds, std::chrono::milliseconds limit,
                std::chrono::milliseconds period = std::chrono::milliseconds(100)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(period);
  }
}

}  // namespace sorvek::test_support
