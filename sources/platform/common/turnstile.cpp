// The in-process turnstile: one holder at a time, its own thread refused.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace plat {

struct Turnstile::Impl {
  mutable std::mutex mutex;
  std::condition_variable freed;
  bool held = false;
  std::thread::id holder;
  int waiting = 0;
};

Turnstile::Turnstile() : impl_(new Impl) {}
Turnstile::~Turnstile() = default;

bool Turnstile::enter() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  const std::thread::id self = std::this_thread::get_id();
  if (impl_->held && impl_->holder == self) return false;
  ++impl_->waiting;
  impl_->freed.wait(lock, [this] { return !impl_->held; });
  --impl_->waiting;
  impl_->held = true;
  impl_->holder = self;
  return true;
}

void Turnstile::leave() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->held = false;
    impl_->holder = std::thread::id();
  }
  impl_->freed.notify_one();
}

int Turnstile::waiting() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waiting;
}

}  // namespace plat
