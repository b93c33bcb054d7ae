// The reference side of the serial benchmark (POSIX only; not part of the seam library): a pty
// pair driven with bare termios calls, an echo responder on its master, and a bare client loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace plat_bench {

// A pty pair whose master answers every 8-byte request with an 8-byte answer (on a thread).
class EchoLine {
 public:
  EchoLine();
  ~EchoLine();
  EchoLine(const EchoLine&) = delete;
  EchoLine& operator=(const EchoLine&) = delete;
  bool ok() const { return master_ >= 0; }
  const std::string& slaveName() const { return slave_; }
  std::uint64_t answered() const { return answered_.load(); }

 private:
  void respond();
  int master_ = -1;
  int keepOpen_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::thread thread_;
};

// The bare client: the terminal side opened raw (a descriptor, -1 on failure), `count` round
// trips of write(8) and a poll/read loop for 8 bytes (elapsed nanoseconds, -1 on failure), and
// its close.
int bareOpen(const std::string& slaveName);
std::int64_t bareRoundTrips(int fd, int count);
void bareClose(int fd);

// Monotonic nanoseconds.
std::int64_t nowNanos();

}  // namespace plat_bench
