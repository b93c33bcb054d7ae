// Shared helpers of the platform tests.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform_test {

// A name no other test run uses (process id and a counter).
std::string uniqueName(const std::string& stem);
// The path of platform_test_helper, next to the test program.
std::string helperPath();
// Starts the helper with arguments; kInvalidHandle on failure.
plat::Handle startHelper(const std::vector<std::string>& args);
// Runs the helper to its end (at most 20 s) and gives its exit status, -1 on failure.
int runHelper(const std::vector<std::string>& args);
// Polls `done` every millisecond for at most 20 s of real time; true when it came true. For
// waiting on another process, which no clock of ours can move.
template <typename F>
bool eventually(F done);

}  // namespace platform_test

#include <chrono>
#include <thread>

template <typename F>
bool platform_test::eventually(F done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}
