// When a station is polled: its poll period, its failures in a row, offline and the re-probe
// back-off. Pure: every call is given the time (milliseconds on one monotonic count).
#pragma once

#include <cstdint>
#include <vector>

namespace edge {

struct StationTiming {
  std::uint32_t pollMs = 1000;
  std::uint32_t offlineAfter = 3;
  std::uint32_t reprobeMaxMs = 60000;
};

enum class StationState { Starting, Online, Offline };

enum class Transition { None, WentOnline, WentOffline, FirstFailure };

class StationSchedule {
 public:
  StationSchedule(StationTiming timing, std::uint64_t now);

  std::uint64_t due() const { return due_; }
  StationState state() const { return state_; }
  // Offline: the next poll is a probe (one attempt, no retries).
  bool probing() const { return state_ == StationState::Offline; }
  std::uint32_t failuresInRow() const { return failures_; }
  std::uint32_t backoffMs() const { return backoffMs_; }

  // The poll ended at `now` with an answer, or without one.
  Transition answered(std::uint64_t now);
  Transition failed(std::uint64_t now);

 private:
  void nextPoll(std::uint64_t now);

  StationTiming timing_;
  StationState state_ = StationState::Starting;
  std::uint64_t due_;
  std::uint32_t failures_ = 0;
  std::uint32_t backoffMs_ = 0;
};

// The station to poll next on a line: the one due longest (earliest due time not after now);
// ties go to the lower index. Returns the index, or -1 with *wakeAt the earliest due time.
int pickDue(const std::vector<StationSchedule>& stations, std::uint64_t now, std::uint64_t* wakeAt);

}  // namespace edge
