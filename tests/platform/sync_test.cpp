// Critical sections and named mutexes, within one process and across two.
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "condition_wait.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"
#include "platform/testing/virtual_clock.h"
#include "process_helpers.h"

namespace {

using platform_test::eventually;
using platform_test::startHelper;
using platform_test::uniqueName;

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  plat::CriticalSection cs;
  int counter = 0;
  std::thread t1([&] {
    for (int i = 0; i < 20000; ++i) {
      plat::CriticalSectionLock outer(cs);
      plat::CriticalSectionLock inner(cs);  // recursive entry
      ++counter;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    plat::CriticalSectionLock lock(cs);
    ++counter;
  }
  t1.join();
  EXPECT_EQ(counter, 40000);
}

// One holder at a time: a second thread waits (and is counted) until the holder leaves; the
// holder's own thread asking again is refused at once.
TEST(Turnstile, OtherThreadsWaitTheHoldersOwnIsRefused) {
  plat::Turnstile turnstile;
  ASSERT_TRUE(turnstile.enter());
  EXPECT_FALSE(turnstile.enter()) << "the holder's own thread";
  std::atomic<bool> inside{false};
  std::thread other([&] {
    plat::TurnstileTurn turn(turnstile);
    inside = turn.held();
  });
  ASSERT_TRUE(test_support::WaitFor([&] { return turnstile.waiting() == 1; }));
  EXPECT_FALSE(inside);
  turnstile.leave();
  other.join();
  EXPECT_TRUE(inside);
  EXPECT_EQ(turnstile.waiting(), 0);
  plat::TurnstileTurn again(turnstile);
  EXPECT_TRUE(again.held()) << "free again once the turn ended";
}

TEST(NamedMutex, OwnershipBelongsToTheThreadWhateverTheObject) {
  plat::VirtualClock c;
  plat::ScopedClock scoped(c);
  std::string name = uniqueName("pair");
  plat::NamedMutex a(name), b(name);
  ASSERT_TRUE(a.valid());
  ASSERT_TRUE(b.valid());
  ASSERT_TRUE(a.wait(0));
  bool otherGotIt = true;
  std::uint32_t otherError = 0;
  std::thread([&] {
    otherGotIt = b.wait(60000);  // times out on the test clock
    otherError = plat::getLastError();
  }).join();
  EXPECT_FALSE(otherGotIt);
  EXPECT_EQ(otherError, plat::kErrorTimeout);
  EXPECT_GE(c.totalSlept(), 60000u);
  EXPECT_TRUE(b.wait(0));  // the owning thread, through the other object
  EXPECT_TRUE(b.release());
  EXPECT_TRUE(a.release());
  std::thread([&] {
    otherGotIt = b.wait(0);
    if (otherGotIt) b.release();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(NamedMutex, OwnerMayWaitAgainAndOtherThreadsWait) {
  plat::VirtualClock c;
  plat::ScopedClock scoped(c);
  plat::NamedMutex m(uniqueName("recursive"));
  ASSERT_TRUE(m.wait(0));
  ASSERT_TRUE(m.wait(0));  // the owning thread, as a Win32 mutex allows
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = m.wait(1000); }).join();
  EXPECT_FALSE(otherGotIt);
  EXPECT_TRUE(m.release());
  bool stillHeld = true;
  std::thread([&] { stillHeld = !m.wait(0); }).join();
  EXPECT_TRUE(stillHeld);  // one release per wait
  bool notOwner = true;
  std::thread([&] { notOwner = !m.release(); }).join();
  EXPECT_TRUE(notOwner);
  EXPECT_TRUE(m.release());
  std::thread([&] {
    otherGotIt = m.wait(0);
    if (otherGotIt) m.release();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(NamedMutex, ThreadThatEndsHoldingItAbandonsIt) {
  plat::NamedMutex m(uniqueName("abandoned"));
  bool took = false;
  std::thread([&] { took = m.wait(0); }).join();  // ends without release()
  ASSERT_TRUE(took);
  EXPECT_TRUE(m.wait(0));  // WAIT_ABANDONED: held by this thread now
  EXPECT_TRUE(m.release());
}

TEST(NamedMutex, ReleaseWakesARealTimeWaiterAtOnce) {
  // A waiter with a long limit gets the mutex as soon as it is released, not at its limit.
  plat::NamedMutex m(uniqueName("handover"));
  ASSERT_TRUE(m.wait(0));
  std::atomic<bool> waiting{false};
  std::uint32_t waited = 0;
  bool got = false;
  std::thread waiter([&] {
    waiting = true;
    std::uint32_t start = plat::tickCount();
    got = m.wait(20000);
    waited = plat::tickCount() - start;
    if (got) m.release();
  });
  while (!waiting.load()) {
  }
  EXPECT_TRUE(m.release());
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_LT(waited, 5000u);
}

// A second process holds the mutex; its state is told through a shared section.
class CrossProcessMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    mutexName = uniqueName("cross-mutex");
    sectionName = uniqueName("cross-flags");
    section = static_cast<unsigned char*>(plat::mapSharedSection(sectionName, 16));
    ASSERT_NE(section, nullptr);
  }
  std::atomic<unsigned char>& flag() {
    return *reinterpret_cast<std::atomic<unsigned char>*>(section + 8);
  }
  std::string mutexName, sectionName;
  unsigned char* section = nullptr;
};

TEST_F(CrossProcessMutex, TimedWaitTimesOutWhileAnotherProcessHoldsIt) {
  plat::NamedMutex mine(mutexName);
  ASSERT_TRUE(mine.valid());
  plat::Handle child = startHelper({"hold-mutex", mutexName, sectionName});
  ASSERT_NE(child, plat::kInvalidHandle);
  ASSERT_TRUE(eventually([&] { return flag().load() == 1; }));
  {
    plat::VirtualClock c;
    plat::ScopedClock scoped(c);
    EXPECT_FALSE(mine.wait(60000));  // the 60 s limit passes on the test clock at once
    EXPECT_GE(c.totalSlept(), 60000u);
  }
  EXPECT_FALSE(mine.wait(30));  // and the real-clock path times out too
  flag().store(2);              // tell the helper to release
  EXPECT_TRUE(mine.wait(20000));
  EXPECT_TRUE(eventually([&] { return flag().load() == 3; }));  // set just after its release
  EXPECT_TRUE(mine.release());
  int status = -1;
  EXPECT_TRUE(plat::waitForProcess(child, 20000, &status));
  EXPECT_EQ(status, 0);
  plat::closeHandle(child);
}

TEST_F(CrossProcessMutex, ExcludesWhileObjectsComeAndGo) {
  // Two helpers and this process add to one counter in unguarded steps under the mutex, each
  // round with a new mutex object, so the lock file is removed and made again meanwhile.
  constexpr int kRounds = 300;
  plat::Handle a = startHelper({"count", mutexName, sectionName, std::to_string(kRounds)});
  plat::Handle b = startHelper({"count", mutexName, sectionName, std::to_string(kRounds)});
  ASSERT_NE(a, plat::kInvalidHandle);
  ASSERT_NE(b, plat::kInvalidHandle);
  auto* counter = reinterpret_cast<volatile std::uint32_t*>(section);
  for (int i = 0; i < kRounds; ++i) {
    plat::NamedMutex m(mutexName);
    ASSERT_TRUE(m.wait(20000));
    std::uint32_t value = *counter;
    std::this_thread::yield();
    *counter = value + 1;
    ASSERT_TRUE(m.release());
  }
  int statusA = -1, statusB = -1;
  EXPECT_TRUE(plat::waitForProcess(a, 60000, &statusA));
  EXPECT_TRUE(plat::waitForProcess(b, 60000, &statusB));
  plat::closeHandle(a);
  plat::closeHandle(b);
  EXPECT_EQ(statusA, 0);
  EXPECT_EQ(statusB, 0);
  EXPECT_EQ(*counter, 3u * kRounds);
}

TEST_F(CrossProcessMutex, HolderThatDiesReleasesIt) {
  plat::NamedMutex mine(mutexName);
  EXPECT_EQ(platform_test::runHelper({"die-holding", mutexName, sectionName}), 0);
  EXPECT_EQ(flag().load(), 1);
  EXPECT_TRUE(mine.wait(0));  // abandoned by its holder: ours now
  EXPECT_TRUE(mine.release());
}

}  // namespace
