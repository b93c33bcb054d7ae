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

}  // namespace
