// The injectable clock: virtual time, the real clock path and calendar helpers.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>

#include "platform/testing/virtual_clock.h"

namespace {

TEST(VirtualClock, SleepMovesTimeAndReturnsAtOnce) {
  plat::VirtualClock c(5000, 1000000000);
  c.sleep(1500);
  c.sleep(600);
  EXPECT_EQ(c.tickCount(), 7100u);
  EXPECT_EQ(c.totalSlept(), 2100u);
  EXPECT_EQ(c.now(), 1000000002);  // 2.1 s after the start, whole seconds
}

TEST(VirtualClock, AdvanceIsNotCountedAsSleep) {
  plat::VirtualClock c(0, 0);
  c.advance(999);
  EXPECT_EQ(c.tickCount(), 999u);
  EXPECT_EQ(c.totalSlept(), 0u);
  EXPECT_EQ(c.now(), 0);
  c.advance(1);
  EXPECT_EQ(c.now(), 1);
}

TEST(VirtualClock, TickCountWrapsAt32Bits) {
  plat::VirtualClock c(0xFFFFFF00u, 0);
  c.advance(0x200);
  EXPECT_EQ(c.tickCount(), 0x100u);
  EXPECT_EQ(c.tickCount() - 0xFFFFFF00u, 0x200u);  // differences survive the wrap
}

TEST(VirtualClock, SetTimeRebasesCalendarOnly) {
  plat::VirtualClock c(100, 0);
  c.advance(5000);
  c.setTime(946684800);
  EXPECT_EQ(c.now(), 946684800);
  c.advance(2000);
  EXPECT_EQ(c.now(), 946684802);
  EXPECT_EQ(c.tickCount(), 7100u);
}

TEST(VirtualClock, WaitUntilSeesAnotherThreadsSleep) {
  plat::VirtualClock c;
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) c.sleep(100);
  });
  EXPECT_TRUE(c.waitUntil(1000));
  worker.join();
  EXPECT_FALSE(c.waitUntil(1001, 10));
}

TEST(Clock, ScopedClockInstallsAndRestores) {
  plat::VirtualClock c(42, 7);
  {
    plat::ScopedClock scoped(c);
    EXPECT_EQ(plat::tickCount(), 42u);
    plat::sleepMs(60000);  // a minute of test time costs nothing
    EXPECT_EQ(plat::tickCount(), 60042u);
    EXPECT_EQ(plat::timeNow(), 67);
  }
  EXPECT_EQ(&plat::clock() == &c, false);
}

TEST(Clock, RealClockRuns) {
  // The real path: a short real sleep moves the tick count by at least that much.
  std::uint32_t before = plat::tickCount();
  plat::sleepMs(20);
  std::uint32_t elapsed = plat::tickCount() - before;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_GT(plat::timeNow(), 1600000000);  // after 2020
}

TEST(Calendar, UtcBreakdown) {
  std::tm fields{};
  ASSERT_TRUE(plat::utcTime(926323993, &fields));  // 1999-05-10 08:13:13 UTC
  EXPECT_EQ(fields.tm_year, 99);
  EXPECT_EQ(fields.tm_mon, 4);
  EXPECT_EQ(fields.tm_mday, 10);
  EXPECT_EQ(fields.tm_hour, 8);
  EXPECT_EQ(fields.tm_min, 13);
  EXPECT_EQ(fields.tm_sec, 13);
  EXPECT_EQ(fields.tm_wday, 1);
}

TEST(Calendar, LocalTimeRoundTrips) {
  plat::loadTimeZone();
  for (std::int64_t t : {0LL, 926323993LL, 1700000000LL, 2147483647LL}) {
    std::tm fields{};
    ASSERT_TRUE(plat::localTime(t, &fields)) << t;
    fields.tm_isdst = -1;
    EXPECT_EQ(plat::makeLocalTime(&fields), t) << t;
  }
}

TEST(Calendar, CtimeTextHasTheCtimeForm) {
  const std::int64_t t = 926323993;
  std::string text = plat::ctimeText(t);
  std::tm fields{};
  ASSERT_TRUE(plat::localTime(t, &fields));
  std::regex form(
      "^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}$");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  char expected[32];
  std::strftime(expected, sizeof expected, "%H:%M:%S %Y", &fields);
  EXPECT_EQ(text.substr(11), expected);
  EXPECT_EQ(text.size(), 24u);
}

TEST(Calendar, SingleDigitDayIsSpacePadded) {
  // Find a time whose local day of month is below 10 and check the ctime padding ("May  3").
  std::int64_t t = 925689600;  // 1999-05-03 00:00 UTC; local day is 2 or 3 whatever the zone
  std::string text = plat::ctimeText(t + 12 * 3600);
  ASSERT_EQ(text.size(), 24u);
  EXPECT_EQ(text[8], ' ');
  EXPECT_NE(text[9], ' ');
}

}  // namespace
