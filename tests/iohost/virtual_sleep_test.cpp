// Deterministic mode: a sleep on the process clock (of the driver or a library it loaded) moves
// virtual time event by event and runs what falls due meanwhile; a sleep inside such an event
// only moves the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/clock.h"

namespace {

using VirtualSleep = iohost_test::HostFixture;

TEST_F(VirtualSleep, ASleepRunsTheEventsDueWithinItInTimeOrder) {
  std::vector<std::string> seen;
  const std::uint32_t start = clock.tickCount();
  host->at(250, [&] { seen.push_back("250 at " + std::to_string(clock.tickCount() - start)); });
  host->at(100, [&] { seen.push_back("100 at " + std::to_string(clock.tickCount() - start)); });
  host->clearSleeps();
  plat::sleepMs(200);
  EXPECT_EQ(seen, std::vector<std::string>{"100 at 100"});
  EXPECT_EQ(clock.tickCount() - start, 200u);
  EXPECT_EQ(clock.totalSlept(), 200u);
  plat::sleepMs(50);
  EXPECT_EQ(seen, (std::vector<std::string>{"100 at 100", "250 at 250"}));
  EXPECT_EQ(host->sleeps(), (std::vector<std::uint32_t>{200, 50}));
}

TEST_F(VirtualSleep, ASleepInsideAnEventOnlyMovesTheClock) {
  std::vector<std::string> seen;
  const std::uint32_t start = clock.tickCount();
  host->at(100, [&] {
    seen.push_back("begin");
    plat::sleepMs(50);  // the event due at 120 does not run in here
    seen.push_back("end");
  });
  host->at(120, [&] { seen.push_back("120"); });
  plat::sleepMs(300);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "end", "120"}));
  // The outer sleep ends when its time is due: the 50 ms slept inside count within its 300.
  EXPECT_EQ(clock.tickCount() - start, 300u);
}

}  // namespace
