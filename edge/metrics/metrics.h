// The node's counters and gauges, and their Prometheus text.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace edge {

// Round-trip times of one station's exchanges, in milliseconds.
class RoundTripHistogram {
 public:
  // Upper bounds, each included in its bucket. They must stay in ascending order, since observe
  // stops at the first one that fits.
  static constexpr std::array<std::uint32_t, 10> kBoundsMs{5,   10,  25,   50,   100,
                                                           250, 500, 1000, 2500, 5000};
  void observe(std::uint32_t ms);
  void render(const std::string& labels, std::string& out) const;

 private:
  // One slot more than there are bounds, for times above the last. The slots hold separate counts;
  // render adds them up.
  std::array<std::atomic<std::uint64_t>, kBoundsMs.size() + 1> buckets_{};
  std::atomic<std::uint64_t> sumMs_{0};
  std::atomic<std::uint64_t> count_{0};
};

// The names are plain strings, set while Metrics is built; they must not change once other threads
// read them.
struct StationMetrics {
  std::string name, line;
  std::atomic<std::uint64_t> polls{0}, requests{0}, timeouts{0}, exceptions{0}, linkErrors{0};
  std::atomic<int> state{0};  // 0 starting, 1 online, 2 offline
  RoundTripHistogram roundTrip;
};

struct LineMetrics {
  std::string name;
  std::atomic<std::uint64_t> busyMs{0};
};

class Metrics {
 public:
  Metrics(const std::vector<std::string>& lines,
          const std::vector<std::pair<std::string, std::string>>& stations, std::uint64_t startMs);
  // The index is not checked. The reference stays good as long as the Metrics object, so a worker
  // may keep it.
  StationMetrics& station(std::size_t i) { return *stations_[i]; }
  LineMetrics& line(std::size_t i) { return *lines_[i]; }
  std::atomic<int> brokerConnected{0};
  std::atomic<std::uint64_t> published{0};
  std::atomic<std::uint64_t> connects{0};
  std::atomic<std::uint64_t> writesRefused{0};
  std::atomic<std::uint64_t> outboxRecords{0}, outboxBytes{0}, outboxOldestAgeMs{0};
  std::atomic<std::uint64_t> historySent{0}, historySentAgain{0}, historyReplayed{0};

  std::string render(std::uint64_t nowMs) const;

 private:
  // Held by pointer because atomics can be neither copied nor moved, which a growing vector would
  // need.
  std::vector<std::unique_ptr<StationMetrics>> stations_;
  std::vector<std::unique_ptr<LineMetrics>> lines_;
  std::uint64_t startMs_;
};

}  // namespace edge
