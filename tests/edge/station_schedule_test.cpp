// Station schedules on an injected time: the period, offline after failed polls, the re-probe
// back-off, the return, and the fair choice of the next station on a line.
#include "schedule/station_schedule.h"

#include <gtest/gtest.h>

namespace edge {
namespace {

StationTiming timing(std::uint32_t poll, std::uint32_t offlineAfter, std::uint32_t reprobeMaxMs) {
  StationTiming t;
  t.pollMs = poll;
  t.offlineAfter = offlineAfter;
  t.reprobeMaxMs = reprobeMaxMs;
  return t;
}

TEST(EdgeSchedule, AnAnsweringStationIsPolledEveryPeriodWithoutDrift) {
  StationSchedule s(timing(100, 3, 8000), 1000);
  EXPECT_EQ(s.due(), 1000u);
  EXPECT_EQ(s.answered(1007), Transition::WentOnline);
  EXPECT_EQ(s.due(), 1100u);  // from the time it was due, not from the answer
  EXPECT_EQ(s.answered(1130), Transition::None);
  EXPECT_EQ(s.due(), 1200u);
  // Fallen behind by more than a period (a busy line): from now on, no burst to catch up.
  EXPECT_EQ(s.answered(1550), Transition::None);
  EXPECT_EQ(s.due(), 1550u);
}

TEST(EdgeSchedule, OfflineAfterTheFailedPollsThenProbesWithADoublingBackOff) {
  StationSchedule s(timing(100, 3, 8000), 0);
  s.answered(10);
  EXPECT_EQ(s.failed(110), Transition::FirstFailure);
  EXPECT_EQ(s.failed(210), Transition::None);
  EXPECT_FALSE(s.probing());
  EXPECT_EQ(s.failed(310), Transition::WentOffline);
  EXPECT_EQ(s.state(), StationState::Offline);
  EXPECT_TRUE(s.probing());
  std::vector<std::uint64_t> gaps;
  std::uint64_t now = 310;
  for (int i = 0; i < 6; ++i) {
    gaps.push_back(s.due() - now);
    now = s.due() + 50;  // each probe ends in a time-out
    s.failed(now);
  }
  EXPECT_EQ(gaps, (std::vector<std::uint64_t>{1000, 2000, 4000, 8000, 8000, 8000}));
  // It answers: online at once, polled at its period again.
  EXPECT_EQ(s.answered(now + 8000), Transition::WentOnline);
  EXPECT_EQ(s.due(), now + 8000 + 100);
  EXPECT_EQ(s.failuresInRow(), 0u);
}

TEST(EdgeSchedule, AStationThatNeverAnsweredGoesOfflineWithoutAFirstFailure) {
  StationSchedule s(timing(500, 2, 60000), 0);
  EXPECT_EQ(s.failed(100), Transition::None);
  EXPECT_EQ(s.failed(600), Transition::WentOffline);
  EXPECT_EQ(s.due(), 600u + 1000u);
}

TEST(EdgeSchedule, TheStationDueLongestGoesFirstAndNoneBeforeItsTime) {
  std::vector<StationSchedule> line{StationSchedule(timing(100, 3, 1000), 50),
                                    StationSchedule(timing(100, 3, 1000), 20),
                                    StationSchedule(timing(100, 3, 1000), 20)};
  std::uint64_t wake = 0;
  EXPECT_EQ(pickDue(line, 10, &wake), -1);
  EXPECT_EQ(wake, 20u);
  EXPECT_EQ(pickDue(line, 60, &wake), 1);  // due at 20, first of equals
  line[1].answered(61);
  EXPECT_EQ(pickDue(line, 62, &wake), 2);
  line[2].answered(63);
  EXPECT_EQ(pickDue(line, 64, &wake), 0);
}

TEST(EdgeSchedule, ABusyLineSharesItselfFairly) {
  // Three stations with a period shorter than the line can serve: each exchange takes 40 ms.
  std::vector<StationSchedule> line;
  for (int i = 0; i < 3; ++i) line.emplace_back(timing(50, 3, 1000), 0);
  std::vector<int> served(3, 0);
  std::uint64_t now = 0;
  for (int n = 0; n < 300; ++n) {
    std::uint64_t wake = 0;
    int i = pickDue(line, now, &wake);
    if (i < 0) {
      now = wake;
      continue;
    }
    now += 40;
    line[static_cast<std::size_t>(i)].answered(now);
    served[static_cast<std::size_t>(i)]++;
  }
  EXPECT_LE(
      std::max({served[0], served[1], served[2]}) - std::min({served[0], served[1], served[2]}), 1);
}

TEST(EdgeSchedule, ADeadStationCostsItsLineOneTimeOutPerBackOffPeriod) {
  // A live station polled every 100 ms (10 ms a poll) and a dead one (250 ms a time-out) on one
  // line, for 60 s once the back-off has reached its limit of 4 s.
  std::vector<StationSchedule> line{StationSchedule(timing(100, 3, 4000), 0),
                                    StationSchedule(timing(100, 1, 4000), 0)};
  std::uint64_t now = 0;
  int live = 0, probes = 0;
  while (now < 70000) {
    std::uint64_t wake = 0;
    const int i = pickDue(line, now, &wake);
    if (i < 0) {
      now = wake;
      continue;
    }
    if (i == 0) {
      now += 10;
      line[0].answered(now);
      if (now > 10000) live++;
    } else {
      now += 250;
      line[1].failed(now);
      if (now > 10000) probes++;
    }
  }
  EXPECT_LE(probes, 60 / 4 + 1);
  EXPECT_GE(live, 0.9 * 600);
}

}  // namespace
}  // namespace edge
