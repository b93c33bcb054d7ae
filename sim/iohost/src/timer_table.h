// The timers of host services 0 to 3: created for a channel with a function, armed to expire
// once, disarmed, deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "event_scheduler.h"
#include "zelk/host_interface.h"

namespace iohost {

class TimerTable {
 public:
  using FaultSink = std::function<void(const std::string&)>;
  static constexpr std::size_t kDefaultLimit = 256;

  TimerTable(EventScheduler& scheduler, FaultSink fault)
      : scheduler_(scheduler), fault_(std::move(fault)) {}

  // A new timer that calls f(channel) when it expires; its handle (1..32767), or -1 when the
  // table is full or f is none.
  std::int32_t create(std::int16_t channel, zelk::ChannelFunction f);
  // Arms the timer to expire once, duration milliseconds from now (a negative duration counts
  // as 0); arming an armed timer starts it again.
  void arm(std::int32_t handle, std::int32_t duration);
  void disarm(std::int32_t handle);
  void remove(std::int32_t handle);

  // Most timers alive at once (the next create fails beyond it).
  void setLimit(std::size_t limit);
  std::size_t alive();
  bool exists(std::int32_t handle);
  bool armed(std::int32_t handle);
  // The host time (milliseconds) an armed timer is due; false when it is not armed.
  bool dueTime(std::int32_t handle, std::uint64_t* due);
  // Expiries delivered so far by this timer.
  std::uint32_t expiries(std::int32_t handle);
  // Deletes every timer (host shutdown).
  void clear();

 private:
  struct Timer {
    std::int16_t channel = 0;
    zelk::ChannelFunction function = nullptr;
    bool armed = false;
    EventScheduler::Key key{};
    std::uint64_t generation = 0;
    std::uint32_t expiries = 0;
  };
  void fire(std::int32_t handle, std::uint64_t generation);
  Timer* findLocked(std::int32_t handle, const char* what);

  EventScheduler& scheduler_;
  FaultSink fault_;
  std::mutex mutex_;
  std::map<std::int32_t, Timer> timers_;
  std::size_t limit_ = kDefaultLimit;
  std::int32_t lastHandle_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace iohost
