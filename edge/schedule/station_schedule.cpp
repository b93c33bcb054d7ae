// The poll schedule of one station and the choice of the next station on a line.
#include "schedule/station_schedule.h"

#include <algorithm>

namespace edge {

StationSchedule::StationSchedule(StationTiming timing, std::uint64_t now)
    : timing_(timing), due_(now) {}

void StationSchedule::nextPoll(std::uint64_t now) {
  // Polls keep their period from the time they were due; a station that fell behind (a busy
  // line) starts again from now instead of catching up in a burst.
  const std::uint64_t next = due_ + timing_.pollMs;
  due_ = next < now ? now : next;
}

Transition StationSchedule::answered(std::uint64_t now) {
  const StationState before = state_;
  failures_ = 0;
  backoffMs_ = 0;
  state_ = StationState::Online;
  if (before == StationState::Offline) due_ = now;  // the period starts again with the return
  nextPoll(now);
  return before == StationState::Online ? Transition::None : Transition::WentOnline;
}

Transition StationSchedule::failed(std::uint64_t now) {
  if (state_ == StationState::Offline) {
    // One probe per back-off period, the period doubling up to the limit.
    backoffMs_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(backoffMs_) * 2, timing_.reprobeMaxMs));
    due_ = now + backoffMs_;
    return Transition::None;
  }
  ++failures_;
  if (failures_ >= timing_.offlineAfter) {
    state_ = StationState::Offline;
    backoffMs_ = std::min<std::uint32_t>(std::max<std::uint32_t>(timing_.pollMs, 1000),
                                         timing_.reprobeMaxMs);
    due_ = now + backoffMs_;
    return Transition::WentOffline;
  }
  nextPoll(now);
  return failures_ == 1 && state_ == StationState::Online ? Transition::FirstFailure
                                                          : Transition::None;
}

int pickDue(const std::vector<StationSchedule>& stations, std::uint64_t now,
            std::uint64_t* wakeAt) {
  int best = -1;
  std::uint64_t earliest = UINT64_MAX;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    if (stations[i].due() < earliest) {
      earliest = stations[i].due();
      best = static_cast<int>(i);
    }
  }
  if (best >= 0 && earliest <= now) return best;
  if (wakeAt) *wakeAt = earliest;
  return -1;
}

}  // namespace edge
