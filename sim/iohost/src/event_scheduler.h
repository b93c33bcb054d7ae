// Time-ordered host events (timer expiries, bytes arriving on in-process ports), run either when
// a test moves virtual time or by a thread of their own in real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace iohost {

class EventScheduler {
 public:
  using Action = std::function<void()>;
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // (due, sequence)

  explicit EventScheduler(plat::Clock& clock);
  ~EventScheduler();
  EventScheduler(const EventScheduler&) = delete;
  EventScheduler& operator=(const EventScheduler&) = delete;

  // The host's time in milliseconds: the clock's tick count widened to 64 bits.
  std::uint64_t now();
  // Runs the action once the host's time reaches `due` (at once if it is already past).
  Key schedule(std::uint64_t due, Action action);
  // Drops a scheduled event; false when it already ran or was dropped.
  bool cancel(const Key& key);
  std::size_t pending();

  // Deterministic driving: runs the earliest event that is due now; false when none is.
  bool runOneDue();
  // The due time of the earliest event; false when none is scheduled.
  bool nextDue(std::uint64_t* due);

  // Real-time driving: a thread runs every event when it falls due, until stop().
  void start();
  void stop();

 private:
  std::uint64_t nowLocked();
  void threadMain();

  plat::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, Action> events_;
  std::uint64_t sequence_ = 0;
  std::uint32_t lastTick_ = 0;
  std::uint64_t high_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace iohost
