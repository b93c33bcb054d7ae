// The virtual clock of tests, benchmarks, fuzz targets and the deterministic I/O server stand-in.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/clock.h"

namespace plat {

// A clock for tests: time moves only when told, and sleep() moves it (so a sleeping thread returns
// at once with the time advanced). Thread-safe. waitUntil lets a test thread block until another
// thread's sleep or advance has moved the clock by a number of milliseconds.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::uint32_t startTick = 1000, std::int64_t startTime = 946684800);
  std::uint32_t tickCount() override;
  void sleep(std::uint32_t milliseconds) override;
  std::int64_t now() override;
  // Runs the hook set by setSettle, if any.
  void settle() override;

  void advance(std::uint32_t milliseconds);
  void setTime(std::int64_t secondsSince1970);
  // Total milliseconds that sleep() has been asked for since construction.
  std::uint64_t totalSlept();
  // Blocks until sleep()/advance() calls of any thread have moved the clock by at least
  // elapsedMs since construction; false when that did not happen within realTimeoutMs of real
  // time (a safety net against a hung test, not a time-out the test relies on).
  bool waitUntil(std::uint64_t elapsedMs, std::uint32_t realTimeoutMs = 10000);
  // What settle() does: typically waits until an in-process peer (a simulator's server thread)
  // has dealt with every byte it was sent, so that a wait on this clock never lets test time
  // pass while an answer is only late in real time. An empty function removes the hook.
  void setSettle(std::function<void()> hook);

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::uint64_t ticks_;
  std::uint64_t startTicks_;
  std::int64_t baseTime_;
  std::uint64_t baseTicks_;
  std::uint64_t slept_ = 0;
  std::mutex settleMutex_;
  std::function<void()> settle_;
};

}  // namespace plat
