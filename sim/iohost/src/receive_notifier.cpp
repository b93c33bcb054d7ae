// Receive notifications, owed per port and delivered outside every host lock.
#include "receive_notifier.h"

namespace iohost {

// Turns byte arrivals into calls of deliver_. post() puts the port handle in a set, and either
// deliverPending() on the caller's thread or threadMain() on the started thread takes handles out,
// lowest first. Both paths erase the handle and release mutex_ before calling deliver_, so a
// delivery may itself call post().
void ReceiveNotifier::post(std::int16_t portHandle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(portHandle);
  }
  posted_.notify_all();
}

int ReceiveNotifier::deliverPending() {
  int delivered = 0;
  for (;;) {
    std::int16_t handle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) return delivered;
      handle = *pending_.begin();
      pending_.erase(pending_.begin());
    }
    // A handle posted during this call is picked up by the same loop before it returns.
    deliver_(handle);
    ++delivered;
  }
}

bool ReceiveNotifier::hasPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !pending_.empty();
}

void ReceiveNotifier::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { threadMain(); });
}

void ReceiveNotifier::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    stopping_ = true;
  }
  posted_.notify_all();
  // Joined without mutex_, which the thread must take to see stopping_; handles not yet delivered
  // stay in pending_.
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
}

void ReceiveNotifier::threadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      posted_.wait(lock);
      continue;
    }
    std::int16_t handle = *pending_.begin();
    pending_.erase(pending_.begin());
    lock.unlock();
    deliver_(handle);
    lock.lock();
  }
}

}  // namespace iohost
