// The requests a simulated RTU received, kept as its frame log hands them over (the simulator may
// answer on threads of its own) and taken oldest first.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace test_support {

class ReceivedRequests {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void Add(Bytes request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // The requests since the last call, oldest first.
  std::vector<Bytes> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Bytes> out;
    out.swap(requests_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> requests_;
};

}  // namespace test_support
