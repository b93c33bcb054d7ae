// A command record of the host, with the data block it points to and what its completion said.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zelk/host_interface.h"

namespace iohost {

class Request {
 public:
  // A cleared record whose `data` points to a cleared block of exactly dataSize bytes (none when
  // 0), so that a read or write outside it is caught by the sanitizers.
  Request(std::uint8_t command, std::size_t dataSize);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  zelk::CommandRecord record;

  std::uint8_t* data() { return data_.get(); }
  std::size_t dataSize() const { return size_; }

  // 1 once the record's CompletionFunction was called (a second call is a host fault).
  int completions() const { return completions_.load(std::memory_order_acquire); }
  bool completed() const { return completions() > 0; }
  // The record's `status` and `error` when the CompletionFunction was last called.
  std::int16_t status() const { return status_.load(std::memory_order_acquire); }
  std::int32_t error() const { return error_.load(std::memory_order_acquire); }
  // What `Driver` returned for the record.
  std::int32_t driverResult() const { return driverResult_; }
  // Real time: the threads in Host::waitFor for this request now, and how often such a waiter
  // was woken (by this request's completion, or spuriously): only this request's completion
  // wakes its waiters, so that many channels' waits cost no more each than a few.
  int waiters() const { return waiters_.load(std::memory_order_acquire); }
  int wakeups() const { return wakeups_.load(std::memory_order_acquire); }

 private:
  friend class Host;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
  std::atomic<int> completions_{0};
  std::atomic<std::int16_t> status_{0};
  std::atomic<std::int32_t> error_{0};
  std::int32_t driverResult_ = 0;
  // The waiters of this request alone (see waiters()).
  mutable std::mutex waitMutex_;
  mutable std::condition_variable waitSignal_;
  mutable std::atomic<int> waiters_{0};
  mutable std::atomic<int> wakeups_{0};
};

}  // namespace iohost
