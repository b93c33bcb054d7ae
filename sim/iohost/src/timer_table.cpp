// Host timers on the event scheduler.
#include "timer_table.h"

namespace iohost {

// Keeps one-shot timers by handle and lets the event scheduler call back when they are due. Arming
// stamps the timer and its callback with a fresh generation; an expiry counts only if the timer
// still exists, is armed and bears that stamp. The mutex guards the table, but the timer's
// function is called after it is released. Handles run upward from 1 and wrap after 32767, passing
// over those in use.
std::int32_t TimerTable::create(std::int16_t channel, zelk::ChannelFunction f) {
  if (f == nullptr) {
    fault_("timer created with no function");
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (timers_.size() >= limit_) return -1;
  // Handles are not reused at once, so that a stale handle does not reach a newer timer.
  std::int32_t handle = lastHandle_;
  do {
    handle = handle >= 32767 ? 1 : handle + 1;
  } while (timers_.count(handle) != 0);
  lastHandle_ = handle;
  Timer& t = timers_[handle];
  t.channel = channel;
  t.function = f;
  return handle;
}

// The caller holds mutex_, and the pointer is good only while it does. The fault sink runs under
// the lock too, so it must not call back into this table.
TimerTable::Timer* TimerTable::findLocked(std::int32_t handle, const char* what) {
  auto it = timers_.find(handle);
  if (it == timers_.end()) {
    fault_(std::string(what) + " of unknown timer handle " + std::to_string(handle));
    return nullptr;
  }
  return &it->second;
}

void TimerTable::arm(std::int32_t handle, std::int32_t duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  Timer* t = findLocked(handle, "arm");
  if (t == nullptr) return;
  // The old expiry is cancelled first, so that an armed timer has just one entry in the scheduler.
  if (t->armed) scheduler_.cancel(t->key);
  // The counter is shared by all timers. If arming again moves a timer from 7 to 8, a late
  // callback with 7 does nothing, even if the handle was deleted and given out anew.
  std::uint64_t generation = ++generation_;
  t->armed = true;
  t->generation = generation;
  // A negative duration becomes 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  std::uint64_t due = scheduler_.now() + static_cast<std::uint64_t>(duration < 0 ? 0 : duration);
  t->key = scheduler_.schedule(due, [this, handle, generation] { fire(handle, generation); });
}

void TimerTable::disarm(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Timer* t = findLocked(handle, "disarm");
  if (t == nullptr || !t->armed) return;
  scheduler_.cancel(t->key);
  // Cancelling may come too late for an expiry already picked; the cleared flag makes fire ignore
  // it.
  t->armed = false;
}

void TimerTable::remove(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Timer* t = findLocked(handle, "delete");
  if (t == nullptr) return;
  if (t->armed) scheduler_.cancel(t->key);
  timers_.erase(handle);
}

void TimerTable::fire(std::int32_t handle, std::uint64_t generation) {
  zelk::ChannelFunction f = nullptr;
  std::int16_t channel = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timers_.find(handle);
    // A timer disarmed or re-armed after this expiry was picked gives no call.
    if (it == timers_.end() || !it->second.armed || it->second.generation != generation) return;
    // Cleared before the call, so the function may arm its own timer again without that being
    // undone here.
    it->second.armed = false;
    ++it->second.expiries;
    f = it->second.function;
    channel = it->second.channel;
  }
  // Called from copies with the mutex released, so the function can arm, disarm or delete timers,
  // its own included, without deadlock.
  f(channel);
}

void TimerTable::setLimit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lowering the limit removes no timer; create refuses until enough have been deleted.
  limit_ = limit;
}

std::size_t TimerTable::alive() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

bool TimerTable::exists(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.count(handle) != 0;
}

bool TimerTable::armed(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timers_.find(handle);
  return it != timers_.end() && it->second.armed;
}

bool TimerTable::dueTime(std::int32_t handle, std::uint64_t* due) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timers_.find(handle);
  if (it == timers_.end() || !it->second.armed) return false;
  *due = it->second.key.first;
  return true;
}

std::uint32_t TimerTable::expiries(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timers_.find(handle);
  // Counted before the function is called, so the function already sees its own expiry. An unknown
  // handle gives 0 and reports no fault.
  return it == timers_.end() ? 0 : it->second.expiries;
}

void TimerTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : timers_) {
    if (entry.second.armed) scheduler_.cancel(entry.second.key);
  }
  // The last handle is kept, so timers created later go on with new numbers.
  timers_.clear();
}

}  // namespace iohost
