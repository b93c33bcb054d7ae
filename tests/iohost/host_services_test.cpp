// The service entry the host hands over with command 0: timers on the virtual clock, and time.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace {

// Exercises the service entry that the minimal driver received when it was attached. Timer
// callbacks are plain functions without a context pointer, so they append their channel number to
// this shared list, which SetUp clears before each test. Time moves only through host->advance and
// settle, so each expiry can be checked to the millisecond.
std::vector<std::int16_t> expired;
void ZELK_CDECL onTimer(std::int16_t channel) {
  expired.push_back(channel);
}

class ServiceTest : public iohost_test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    expired.clear();
    iohost_test::minimal_driver::reset();
    std::string error;
    ASSERT_TRUE(host->attachDriver(iohost_test::minimal_driver::Driver, &error)) << error;
    // The entry exists only after attachDriver has run, so this must follow it.
    entry = iohost_test::minimal_driver::services;
    ASSERT_NE(entry, nullptr);
  }
  zelk::HostServiceEntry entry = nullptr;
};

TEST_F(ServiceTest, ATimerExpiresOnceWhenItsTimeComes) {
  std::int32_t t = entry(zelk::kServiceCreateTimer, 5, onTimer);
  ASSERT_GT(t, 0);
  // The handle must stay positive within 16 bits, as timer handles travel in that range.
  ASSERT_LE(t, 32767);
  entry(zelk::kServiceArmTimer, t, 100);
  // One millisecond short of the 100 armed above, so nothing may fire yet.
  host->advance(99);
  EXPECT_TRUE(expired.empty());
  host->advance(1);
  EXPECT_EQ(expired, std::vector<std::int16_t>({5}));
  host->advance(1000);
  EXPECT_EQ(expired.size(), 1u);  // once
  EXPECT_TRUE(host->faults().empty());
}

TEST_F(ServiceTest, ArmingAgainRestartsAndDisarmStops) {
  std::int32_t a = entry(zelk::kServiceCreateTimer, 1, onTimer);
  std::int32_t b = entry(zelk::kServiceCreateTimer, 2, onTimer);
  EXPECT_NE(a, b);
  entry(zelk::kServiceArmTimer, a, 100);
  entry(zelk::kServiceArmTimer, b, 50);
  host->advance(60);
  entry(zelk::kServiceArmTimer, a, 100);  // restarts: now due at 160
  entry(zelk::kServiceDisarmTimer, b);    // already expired: nothing to stop
  EXPECT_EQ(expired, std::vector<std::int16_t>({2}));
  // The clock reaches 60 + 99 = 159, one short of the restarted timer's 160.
  host->advance(99);
  EXPECT_EQ(expired.size(), 1u);
  entry(zelk::kServiceDisarmTimer, a);
  host->advance(500);
  EXPECT_EQ(expired.size(), 1u);
  entry(zelk::kServiceArmTimer, a, 0);  // a duration of 0 expires at the next step
  host->settle();
  EXPECT_EQ(expired, std::vector<std::int16_t>({2, 1}));
}

TEST_F(ServiceTest, TimersInTimeOrderAndDeleted) {
  std::int32_t a = entry(zelk::kServiceCreateTimer, 1, onTimer);
  std::int32_t b = entry(zelk::kServiceCreateTimer, 2, onTimer);
  // Timer a is created and armed first but is due at 30, after b at 20, so the order 2, 1 shows
  // sorting by due time.
  entry(zelk::kServiceArmTimer, a, 30);
  entry(zelk::kServiceArmTimer, b, 20);
  host->advance(50);
  EXPECT_EQ(expired, std::vector<std::int16_t>({2, 1}));
  entry(zelk::kServiceArmTimer, a, 10);
  // Deleting an armed timer also cancels its pending expiry; only b is left alive.
  entry(zelk::kServiceDeleteTimer, a);
  host->advance(50);
  EXPECT_EQ(expired.size(), 2u);
  EXPECT_EQ(host->timersAlive(), 1u);
  entry(zelk::kServiceArmTimer, a, 10);  // a deleted handle: refused and on record
  EXPECT_EQ(host->faults().size(), 1u);
}

TEST_F(ServiceTest, CreateFailsWhenTheTableIsFull) {
  host->setTimerLimit(1);
  EXPECT_GT(entry(zelk::kServiceCreateTimer, 0, onTimer), 0);
  EXPECT_EQ(entry(zelk::kServiceCreateTimer, 0, onTimer), -1);
  EXPECT_EQ(entry(zelk::kServiceCreateTimer, 0, nullptr), -1);
}

TEST_F(ServiceTest, TimeAndElapsedTime) {
  std::int32_t t0 = entry(zelk::kServiceTime);
  EXPECT_EQ(static_cast<std::uint32_t>(t0), clock.tickCount());
  host->advance(250);
  EXPECT_EQ(entry(zelk::kServiceTime) - t0, 250);
  EXPECT_EQ(entry(zelk::kServiceElapsed, 0, t0), 250);
  // An unknown service number gives -1 and one entry in faults().
  EXPECT_EQ(entry(9), -1);
  EXPECT_EQ(host->faults().size(), 1u);
}

}  // namespace
