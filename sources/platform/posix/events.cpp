// Event objects and WaitForSingleObject on POSIX. Timed waits follow the process clock: real
// waits on the real clock; on a test clock the wait sleeps through that clock, so it returns at
// once with the time advanced.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/serial.h"

namespace plat {
namespace {

// Implements events as a flag guarded by a mutex and a condition variable, reached through
// handles. Setting and resetting need the handle to be an event, while waiting accepts any
// Waitable and calls its virtual wait. The shared pointer held during a call keeps the object
// alive even if another thread closes the handle meanwhile.
class Event : public detail::Waitable {
 public:
  Event(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}

  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    // A manual-reset event lets every waiter through; an auto-reset one has a single signal to
    // give, so waking one thread is enough.
    if (manual_) {
      changed_.notify_all();
    } else {
      changed_.notify_one();
    }
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  std::uint32_t wait(std::uint32_t milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    // A signalled event or a zero timeout skips the waiting and goes straight to the test below.
    if (!ready() && milliseconds != 0) {
      if (milliseconds == kInfinite) {
        changed_.wait(lock, ready);
      } else if (detail::realClockInForce()) {
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
      } else {
        // The mutex is free during the sleep, so another thread can set the event before the flag
        // is tested again.
        lock.unlock();
        clock().sleep(milliseconds);
        lock.lock();
      }
    }
    if (!ready()) return kWaitTimeout;
    // The signal is consumed under the same lock that tested it, so two waiters cannot both take
    // it.
    if (!manual_) signalled_ = false;
    return kWaitObject0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_;
  bool signalled_;
};

// The cast gives null for a handle of another kind, which the callers report as an invalid handle.
std::shared_ptr<Event> findEvent(Handle h) {
  return std::dynamic_pointer_cast<Event>(detail::findHandle(h));
}

}  // namespace

Handle createEvent(bool manualReset, bool initialState) {
  return detail::addHandle(std::make_shared<Event>(manualReset, initialState));
}

bool setEvent(Handle event) {
  auto e = findEvent(event);
  if (!e) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  e->set();
  return true;
}

bool resetEvent(Handle event) {
  auto e = findEvent(event);
  if (!e) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  e->reset();
  return true;
}

std::uint32_t waitForSingleObject(Handle object, std::uint32_t milliseconds) {
  auto w = std::dynamic_pointer_cast<detail::Waitable>(detail::findHandle(object));
  if (!w) {
    setLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  return w->wait(milliseconds);
}

bool closeHandle(Handle h) {
  if (!detail::removeHandle(h)) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace plat
