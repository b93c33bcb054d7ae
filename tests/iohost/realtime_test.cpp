// The real-time mode: the host's own threads fire timers and deliver receive notifications.
// The tests wait for those events (with a generous bound), never for time to pass.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "test_support.h"

namespace {

// Checks that a fired timer and a receive notification reach one callback on two different
// threads, neither of them the test's own. The callback records channel and thread id under a
// mutex and signals. The test waits for the first record before it sets up the port, so the
// timer's entry comes first.
std::mutex eventMutex;
std::condition_variable eventSignal;
std::vector<std::pair<std::int16_t, std::thread::id>> events;

void ZELK_CDECL onEvent(std::int16_t channel) {
  std::lock_guard<std::mutex> lock(eventMutex);
  // The id is taken inside the callback, because only there is the calling thread the current one.
  events.emplace_back(channel, std::this_thread::get_id());
  eventSignal.notify_all();
}

bool waitForEvents(std::size_t n) {
  std::unique_lock<std::mutex> lock(eventMutex);
  // The predicate is tested before the first wait, so an event that arrived earlier still counts.
  // Fewer than n events after ten seconds gives false.
  return eventSignal.wait_for(lock, std::chrono::seconds(10), [n] { return events.size() >= n; });
}

TEST(RealTime, TimersAndNotificationsComeFromTheHostsThreads) {
  {
    std::lock_guard<std::mutex> lock(eventMutex);
    events.clear();
  }
  zelk::ctregion::Api api{};
  ASSERT_TRUE(iohost_test::loadRegionApi(&api));
  iohost::HostOptions options;
  options.mode = iohost::Mode::kRealTime;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  // This must come before the attach: the driver stores the service entry at command 0, and a
  // later reset would null it.
  iohost_test::minimal_driver::reset();
  std::string error;
  ASSERT_TRUE(host.attachDriver(iohost_test::minimal_driver::Driver, &error));
  zelk::HostServiceEntry entry = iohost_test::minimal_driver::services;

  std::int32_t timer = entry(zelk::kServiceCreateTimer, 11, onEvent);
  entry(zelk::kServiceArmTimer, timer, 5);
  ASSERT_TRUE(waitForEvents(1));

  auto peer = std::make_shared<iohost_test::ScriptedPeer>();
  host.addInProcessPort("LINE1", peer);
  std::int16_t h = 0, parameter = 0;
  ASSERT_EQ(api.portOpen("LINE1", &h, &parameter), 0);
  ASSERT_EQ(api.portNotify(h, onEvent, 12, 1), 0);
  // The script must be in place before the write, since a peer with no script stays silent.
  peer->script({1, 2, 3});
  const std::uint8_t request[] = {9};
  api.portWrite(h, request, 1);
  ASSERT_TRUE(waitForEvents(2));

  std::lock_guard<std::mutex> lock(eventMutex);
  EXPECT_EQ(events[0].first, 11);
  EXPECT_EQ(events[1].first, 12);
  EXPECT_NE(events[0].second, std::this_thread::get_id());
  EXPECT_NE(events[1].second, std::this_thread::get_id());
  EXPECT_NE(events[0].second, events[1].second);  // timer thread and receive thread
  EXPECT_EQ(host.buffered("LINE1"), 3u);
  EXPECT_TRUE(host.faults().empty());
}

// A waiter is woken by its own request's completion, not by every completion of the host: with
// one condition for the whole host each of many channels' waiters woke at every exchange.
TEST(RealTime, AWaiterIsWokenOnlyByItsOwnRequest) {
  iohost::HostOptions options;
  options.mode = iohost::Mode::kRealTime;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  iohost_test::minimal_driver::reset();
  std::string error;
  ASSERT_TRUE(host.attachDriver(iohost_test::minimal_driver::Driver, &error));

  std::shared_ptr<iohost::Request> mine = host.newRequest(4, 2);
  bool completed = false;
  std::thread waiter([&] { completed = host.waitFor(*mine, 60000); });
  // The waiter is in its wait before the other requests complete (a bound, not a pause).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (mine->waiters() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  ASSERT_EQ(mine->waiters(), 1);
  constexpr int kOthers = 200;
  for (int i = 0; i < kOthers; ++i) {
    std::shared_ptr<iohost::Request> other = host.newRequest(4, 2);
    host.call(other);  // the minimal driver completes it at once
    ASSERT_TRUE(other->completed());
  }
  EXPECT_LE(mine->wakeups(), 2) << "woken by other requests' completions";
  host.call(mine);
  waiter.join();
  EXPECT_TRUE(completed);
  // Its own completion, and at most a spurious wake-up or two.
  EXPECT_GE(mine->wakeups(), 1);
  EXPECT_LE(mine->wakeups(), 3);
  EXPECT_TRUE(host.faults().empty());
}

}  // namespace
