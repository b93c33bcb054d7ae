// The driver loaded by the I/O server stand-in in real-time mode: the host's timer, receive and
// caller threads drive one channel at once while several threads queue, cancel and inspect.
// Built with ThreadSanitizer (preset tsan) this shows that every path that touches the channel's
// queues holds the channel's lock. The test waits for completions, never for time to pass.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "rtu_sim/model.h"

namespace {

constexpr int kRegisters = 200;
constexpr std::uint32_t kWaitMs = 20000;

std::uint16_t expected(int address) {
  return static_cast<std::uint16_t>(address * 3 + 7);
}

TEST(RealTimeDriver, ConcurrentRequestsCancelsAndInspection) {
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& s) {
    for (int i = 0; i < kRegisters; ++i) s.registers[static_cast<std::size_t>(i)] = expected(i);
  });
  iohost::HostOptions options;
  options.mode = iohost::Mode::kRealTime;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  host.addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model));
  std::string error;
  ASSERT_TRUE(host.loadDriver("ZELK", &error)) << error;
  const iohost::ChannelOpen open = host.openChannel("COM1", 4);
  ASSERT_GE(open.channel, 0) << "error " << open.error;
  const int channel = open.channel;
  auto unit = host.openUnit(channel, "1");
  ASSERT_TRUE(host.waitFor(*unit, kWaitMs));
  ASSERT_EQ(unit->status(), 0);
  const int unitIndex = unit->record.unit;

  std::atomic<int> wrong{0}, lost{0}, cancelled{0}, done{0};
  auto reader = [&](int seed) {
    for (int k = 0; k < 40; ++k) {
      iohost::IoBlock block;
      block.address = (seed * 37 + k * 11) % (kRegisters - 2);
      block.count = 2;
      auto r = host.read(channel, unitIndex, block);
      if (k % 5 == 4 && host.cancel(r) == 0) {
        ++cancelled;  // taken out of the queues: it never completes
        continue;
      }
      if (!host.waitFor(*r, kWaitMs)) {
        ++lost;
        continue;
      }
      ++done;
      const std::uint8_t* d = r->data();
      const int first = d[0] | d[1] << 8, second = d[2] | d[3] << 8;
      if (r->status() != 0 || first != expected(block.address) ||
          second != expected(block.address + 1)) {
        ++wrong;
      }
    }
  };
  auto inspector = [&] {
    for (int k = 0; k < 40; ++k) {
      host.statistics(channel, k % 10 == 9);
      host.setTrace(channel, k % 3);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader, t);
  threads.emplace_back(inspector);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(done.load() + cancelled.load(), 160);
  EXPECT_TRUE(host.faults().empty());
  host.closeChannel(channel);
}

}  // namespace
