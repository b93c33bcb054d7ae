// The host's event queue on its clock.
#include "event_scheduler.h"

#include <chrono>

namespace iohost {

// Keeps pending actions in a map sorted by due time and runs them either one per runOneDue() call
// or on the thread that start() creates. Both ways take the action out under the mutex and run it
// after releasing it, so an action may itself schedule or cancel events. Time is counted on from
// the tick read here.
EventScheduler::EventScheduler(plat::Clock& clock) : clock_(clock) {
  lastTick_ = clock_.tickCount();
  high_ = lastTick_;
}

EventScheduler::~EventScheduler() {
  stop();
}

std::uint64_t EventScheduler::nowLocked() {
  std::uint32_t tick = clock_.tickCount();
  // A step from 0xFFFFFFF0 to 0x00000010 adds 32 ms. It holds only if the time is read at least
  // once per full turn of the count, about 49 days.
  high_ += static_cast<std::uint32_t>(tick - lastTick_);  // wraps of the 32-bit count included
  lastTick_ = tick;
  return high_;
}

std::uint64_t EventScheduler::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowLocked();
}

EventScheduler::Key EventScheduler::schedule(std::uint64_t due, Action action) {
  Key key;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sequence keeps keys unique and runs events with the same due time in the order they were
    // scheduled.
    key = Key(due, ++sequence_);
    events_.emplace(key, std::move(action));
  }
  // Wakes the thread, which may be waiting for a later event than this one.
  changed_.notify_all();
  return key;
}

bool EventScheduler::cancel(const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.erase(key) != 0;
}

std::size_t EventScheduler::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

bool EventScheduler::runOneDue() {
  Action action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty() || events_.begin()->first.first > nowLocked()) return false;
    action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
  }
  action();
  return true;
}

bool EventScheduler::nextDue(std::uint64_t* due) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  *due = events_.begin()->first.first;
  return true;
}

void EventScheduler::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { threadMain(); });
}

void EventScheduler::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined without the mutex, which the thread needs to leave its loop. An action must not call
  // stop(), as the thread would join itself.
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
}

void EventScheduler::threadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (events_.empty()) {
      changed_.wait(lock);
      continue;
    }
    std::uint64_t now = nowLocked();
    std::uint64_t due = events_.begin()->first.first;
    if (due > now) {
      // Real time: the wait is bounded so that a clock that moves by itself is followed.
      std::uint64_t wait = due - now;
      if (wait > 50) wait = 50;
      changed_.wait_for(lock, std::chrono::milliseconds(wait));
      continue;
    }
    Action action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace iohost
