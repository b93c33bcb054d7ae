// The clock a deterministic host installs for the process: the test's VirtualClock, whose sleeps
// run the host's events (timers, in-process answers, receive notifications) that fall due while
// the sleeping thread's time passes. A library that sleeps on the process clock (a pause after a
// write, a wait for an answer) therefore sees the RTU answer and the timers expire on virtual
// time, as it would in real time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"

namespace iohost {

class EventDrivenClock : public plat::Clock {
 public:
  // Moves time by the given milliseconds, running what falls due; false when it cannot (the
  // sleep then only moves the clock).
  using Drive = std::function<bool(std::uint32_t)>;

  EventDrivenClock(plat::VirtualClock& inner, Drive drive)
      : inner_(inner), drive_(std::move(drive)) {}
  std::uint32_t tickCount() override { return inner_.tickCount(); }
  std::int64_t now() override { return inner_.now(); }
  void sleep(std::uint32_t milliseconds) override;

  // Every sleep asked of this clock, in order.
  std::vector<std::uint32_t> sleeps();
  void clearSleeps();

 private:
  plat::VirtualClock& inner_;
  Drive drive_;
  std::mutex mutex_;
  std::vector<std::uint32_t> sleeps_;
};

}  // namespace iohost
