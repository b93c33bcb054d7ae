// Waiting for another thread to bring something about, with a generous limit on the wall clock
// that only a fault ever reaches (the tests' clock is not involved).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// True as soon as `condition` holds; false when it still does not after `limit`.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace test_support
