// Sleeps on virtual time that let the host's events run.
#include "event_driven_clock.h"

namespace iohost {

void EventDrivenClock::sleep(std::uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  if (!drive_ || !drive_(milliseconds)) inner_.sleep(milliseconds);
}

std::vector<std::uint32_t> EventDrivenClock::sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

void EventDrivenClock::clearSleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.clear();
}

}  // namespace iohost
