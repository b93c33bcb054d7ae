// Moving the host's time: virtual time stepped by the caller, or real time on the host's threads.
#include <chrono>

#include "event_driven_clock.h"
#include "host_parts.h"

namespace iohost {
namespace {

// Whether this thread is moving the host's time: a sleep of a driver step that the host runs
// then only moves the clock, and a nested runUntil does not wait for itself.
thread_local bool t_driving = false;

// The right to move time: one thread at a time, taken once per thread.
class Driving {
 public:
  // wait: block until the right is free; otherwise give up when another thread has it.
  Driving(std::mutex& mutex, bool wait) : mutex_(mutex) {
    if (t_driving) return;
    if (wait) {
      mutex_.lock();
    } else if (!mutex_.try_lock()) {
      refused_ = true;
      return;
    }
    owner_ = true;
    t_driving = true;
  }
  ~Driving() {
    if (!owner_) return;
    t_driving = false;
    mutex_.unlock();
  }
  Driving(const Driving&) = delete;
  Driving& operator=(const Driving&) = delete;
  bool refused() const { return refused_; }
  bool nested() const { return !owner_ && !refused_; }

 private:
  std::mutex& mutex_;
  bool owner_ = false;
  bool refused_ = false;
};

}  // namespace

std::uint64_t Host::now() {
  return parts_->scheduler.now();
}

void Host::runDue() {
  if (options_.mode != Mode::kDeterministic) return;
  parts_->ports.pollDevices();
  for (;;) {
    bool ran = parts_->scheduler.runOneDue();
    int delivered = autoNotify_ ? parts_->notifier.deliverPending() : 0;
    if (!ran && delivered == 0) return;
  }
}

void Host::settle() {
  if (options_.mode != Mode::kDeterministic) {
    noteFault("settle() is for the deterministic mode");
    return;
  }
  Driving driving(driving_, true);
  runDue();
}

void Host::advance(std::uint32_t ms) {
  runUntil([] { return false; }, ms);
}

bool Host::runUntil(const std::function<bool()>& pred, std::uint32_t limitMs) {
  if (options_.mode != Mode::kDeterministic) {
    noteFault("advance() and runUntil() are for the deterministic mode");
    return pred();
  }
  Driving driving(driving_, true);
  plat::VirtualClock& clock = *options_.virtualClock;
  std::uint64_t target = now() + limitMs;
  for (;;) {
    runDue();
    if (pred()) return true;
    std::uint64_t due = 0;
    std::uint64_t current = now();
    if (!parts_->scheduler.nextDue(&due) || due > target) break;
    if (due > current) clock.advance(static_cast<std::uint32_t>(due - current));
  }
  std::uint64_t current = now();
  if (target > current) clock.advance(static_cast<std::uint32_t>(target - current));
  runDue();
  return pred();
}

bool Host::sleepThroughEvents(std::uint32_t ms) {
  if (!sleepsDrive_.load()) return false;
  Driving driving(driving_, false);
  if (driving.refused() || driving.nested()) return false;
  // As runUntil, but the time passes as the sleeping thread's (counted in its sleep).
  plat::VirtualClock& clock = *options_.virtualClock;
  std::uint64_t target = now() + ms;
  for (;;) {
    runDue();
    std::uint64_t due = 0;
    std::uint64_t current = now();
    if (!parts_->scheduler.nextDue(&due) || due > target) break;
    if (due > current) clock.sleep(static_cast<std::uint32_t>(due - current));
  }
  std::uint64_t current = now();
  if (target > current) clock.sleep(static_cast<std::uint32_t>(target - current));
  runDue();
  return true;
}

void Host::at(std::uint32_t delayMs, std::function<void()> action) {
  parts_->scheduler.schedule(now() + delayMs, std::move(action));
}

std::vector<std::uint32_t> Host::sleeps() {
  return eventClock_ ? eventClock_->sleeps() : std::vector<std::uint32_t>();
}

void Host::clearSleeps() {
  if (eventClock_) eventClock_->clearSleeps();
}

int Host::deliverReceive() {
  if (options_.mode != Mode::kDeterministic) return 0;
  return parts_->notifier.deliverPending();
}

bool Host::notificationOwed() {
  return parts_->notifier.hasPending();
}

bool Host::waitFor(const Request& request, std::uint32_t timeoutMs) {
  if (options_.mode == Mode::kDeterministic) {
    return runUntil([&request] { return request.completed(); }, timeoutMs);
  }
  std::unique_lock<std::mutex> lock(request.waitMutex_);
  request.waiters_.fetch_add(1, std::memory_order_acq_rel);
  bool woken = false;
  const bool done =
      request.waitSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&request, &woken] {
        if (woken) request.wakeups_.fetch_add(1, std::memory_order_relaxed);
        woken = true;
        return request.completed();
      });
  request.waiters_.fetch_sub(1, std::memory_order_acq_rel);
  return done;
}

void Host::deliverNotification(std::int16_t portHandle) {
  zelk::ChannelFunction f = nullptr;
  std::int16_t channel = -1;
  std::int16_t pollChannel = -1;
  if (!parts_->ports.receiver(portHandle, &f, &channel, &pollChannel)) return;
  if (f != nullptr) {
    f(channel);
  } else if (pollChannel >= 0) {
    // The driver asked to be polled: the receive step runs through command 8.
    command(pollChannel, 8);
  }
}

std::size_t Host::timersAlive() {
  return parts_->timers.alive();
}

void Host::setTimerLimit(std::size_t limit) {
  parts_->timers.setLimit(limit);
}

}  // namespace iohost
