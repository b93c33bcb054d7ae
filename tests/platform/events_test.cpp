// Events and waits, on the test clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/testing/virtual_clock.h"

namespace {

// Checks how event handles answer waits: a successful wait uses up an auto-reset event, a
// manual-reset event holds until it is reset, and a closed handle makes the wait fail. Waits of
// length 0 just poll the state, so those tests need no second thread. The one long wait runs under
// a virtual clock and takes no real minute.
TEST(Events, AutoResetEventWakesOneWaitThenResets) {
  // The arguments are manual reset and initial state, so this event starts signalled and the first
  // wait takes the signal.
  plat::Handle e = plat::createEvent(false, true);
  ASSERT_NE(e, plat::kInvalidHandle);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitObject0);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitTimeout);
  EXPECT_TRUE(plat::setEvent(e));
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitObject0);
  EXPECT_TRUE(plat::closeHandle(e));
}

TEST(Events, ManualResetEventStaysSignalled) {
  plat::Handle e = plat::createEvent(true, false);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitTimeout);
  plat::setEvent(e);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitObject0);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitObject0);
  plat::resetEvent(e);
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitTimeout);
  plat::closeHandle(e);
}

TEST(Events, TimedWaitRunsOnTheTestClock) {
  plat::VirtualClock c;
  plat::ScopedClock scoped(c);
  plat::Handle e = plat::createEvent(true, false);
  // Nobody sets the event, so the wait must use its whole 60000 ms, all of it as sleep on the
  // virtual clock.
  EXPECT_EQ(plat::waitForSingleObject(e, 60000), plat::kWaitTimeout);
  EXPECT_EQ(c.totalSlept(), 60000u);
  plat::closeHandle(e);
}

TEST(Events, ClosedHandleFails) {
  plat::Handle e = plat::createEvent(true, true);
  ASSERT_TRUE(plat::closeHandle(e));
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitFailed);
  EXPECT_FALSE(plat::closeHandle(e));
}

}  // namespace
