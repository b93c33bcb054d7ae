// Delivery of receive notifications: on the caller's thread when a test says so (deterministic
// mode) or by a receive thread of the host (real time).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace iohost {

class ReceiveNotifier {
 public:
  using Deliver = std::function<void(std::int16_t portHandle)>;
  explicit ReceiveNotifier(Deliver deliver) : deliver_(std::move(deliver)) {}
  ~ReceiveNotifier() { stop(); }
  ReceiveNotifier(const ReceiveNotifier&) = delete;
  ReceiveNotifier& operator=(const ReceiveNotifier&) = delete;

  // Bytes arrived on the port: one notification is owed (several arrivals before it is
  // delivered make one notification).
  void post(std::int16_t portHandle);
  // Deterministic mode: delivers every owed notification now, in port-handle order; the count.
  int deliverPending();
  bool hasPending();
  // Real time: a thread delivers each notification as it is posted, until stop().
  void start();
  void stop();

 private:
  void threadMain();
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::set<std::int16_t> pending_;
  bool started_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace iohost
