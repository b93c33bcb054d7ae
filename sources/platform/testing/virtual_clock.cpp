// The virtual clock: time moves only through sleep() and advance().
#include "platform/testing/virtual_clock.h"

#include <chrono>
#include <utility>

namespace plat {

VirtualClock::VirtualClock(std::uint32_t startTick, std::int64_t startTime)
    : ticks_(startTick), startTicks_(startTick), baseTime_(startTime), baseTicks_(startTick) {}

std::uint32_t VirtualClock::tickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::uint32_t>(ticks_);
}

void VirtualClock::sleep(std::uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_ += milliseconds;
    slept_ += milliseconds;
  }
  moved_.notify_all();
}

std::int64_t VirtualClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return baseTime_ + static_cast<std::int64_t>((ticks_ - baseTicks_) / 1000);
}

void VirtualClock::settle() {
  // Held while the hook runs, so that setSettle() returns only when no hook is running any more
  // and whatever the hook uses may then go.
  std::lock_guard<std::mutex> lock(settleMutex_);
  if (settle_) settle_();
}

void VirtualClock::setSettle(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(settleMutex_);
  settle_ = std::move(hook);
}

void VirtualClock::advance(std::uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_ += milliseconds;
  }
  moved_.notify_all();
}

void VirtualClock::setTime(std::int64_t secondsSince1970) {
  std::lock_guard<std::mutex> lock(mutex_);
  baseTime_ = secondsSince1970;
  baseTicks_ = ticks_;
}

std::uint64_t VirtualClock::totalSlept() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_;
}

bool VirtualClock::waitUntil(std::uint64_t elapsedMs, std::uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return moved_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                         [&] { return ticks_ - startTicks_ >= elapsedMs; });
}

}  // namespace plat
