// Waiting with a time limit on the process clock, real or virtual.
#include "platform/clock_wait.h"

#include <algorithm>

#include "internal.h"
#include "platform/clock.h"

namespace plat {
namespace {

// On a test clock: real time given to each question, and the test time moved between two.
constexpr std::uint32_t kProbeRealMs = 10;
constexpr std::uint32_t kStepMs = 50;

}  // namespace

bool waitOnClock(std::uint32_t milliseconds, const std::function<bool(std::uint32_t)>& ready) {
  if (detail::realClockInForce()) return ready(milliseconds);
  std::uint32_t start = clock().tickCount();
  for (;;) {
    clock().settle();
    if (ready(std::min(milliseconds, kProbeRealMs))) return true;
    std::uint32_t elapsed = clock().tickCount() - start;
    if (elapsed >= milliseconds) return false;
    clock().sleep(std::min(milliseconds - elapsed, kStepMs));
  }
}

}  // namespace plat
