// The driver loaded by the I/O server stand-in in real-time mode: the host's timer, receive and
// caller threads drive one channel at once while several threads queue, cancel and inspect.
// Built with ThreadSanitizer (preset tsan) this shows that every path that touches the channel's
// queues holds the channel's lock. The test waits for completions (with a generous bound), never
// for time to pass.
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
constexpr int kWriteBase = 300;  // registers the bit writes fill, one per write
constexpr int kWrites = 40;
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
  // The simulator answers at once; a time-out this long is never reached even on a loaded
  // machine, so no retransmission (and no second answer to one frame) depends on the clock.
  host.driverInfo()->responseTimeout = 30000;
  const iohost::ChannelOpen open = host.openChannel("COM1", 4);
  ASSERT_GE(open.channel, 0) << "error " << open.error;
  const int channel = open.channel;
  auto unit = host.openUnit(channel, "1");
  ASSERT_TRUE(host.waitFor(*unit, kWaitMs));
  ASSERT_EQ(unit->status(), 0);
  const int unitIndex = unit->record.unit;

  std::atomic<int> wrong{0}, lost{0}, cancelled{0}, done{0}, badCancel{0};
  std::vector<std::shared_ptr<iohost::Request>> cancelledRequests[5];
  // Command 7 on a queued request: 0 takes it out (it must never complete), 19 means it had
  // completed already (it must then have its completion).
  auto cancel = [&](int thread, const std::shared_ptr<iohost::Request>& r) {
    const std::int32_t error = host.cancel(r);
    if (error == 0) {
      ++cancelled;
      cancelledRequests[thread].push_back(r);
      return true;
    }
    if (error != 19) ++badCancel;
    return false;
  };
  auto reader = [&](int seed) {
    for (int k = 0; k < 40; ++k) {
      iohost::IoBlock block;
      block.address = (seed * 37 + k * 11) % (kRegisters - 2);
      block.count = 2;
      auto r = host.read(channel, unitIndex, block);
      if (k % 5 == 4 && cancel(seed, r)) continue;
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
  // Bit writes into holding registers take two frames (read, then write back): cancels also meet
  // records between their frames. Each write sets all 16 bits of its own register.
  std::vector<int> written;
  auto writer = [&] {
    for (int k = 0; k < kWrites; ++k) {
      iohost::IoBlock block;
      block.address = (kWriteBase + k) * 16;
      block.count = 16;
      block.unitBits = 1;
      block.dataType = iohost::kDigital;
      auto w = host.write(channel, unitIndex, block, {0xFF, 0xFF});
      if (k % 3 == 1 && cancel(4, w)) continue;
      if (!host.waitFor(*w, kWaitMs)) {
        ++lost;
        continue;
      }
      ++done;
      if (w->status() != 0) ++wrong;
      written.push_back(kWriteBase + k);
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
  threads.emplace_back(writer);
  threads.emplace_back(inspector);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(badCancel.load(), 0);
  EXPECT_EQ(done.load() + cancelled.load(), 160 + kWrites);
  for (const auto& list : cancelledRequests) {
    for (const auto& r : list) EXPECT_EQ(r->completions(), 0);
  }
  model.withStation(1, [&](rtusim::Station& s) {
    for (int reg : written) EXPECT_EQ(s.registers[static_cast<std::size_t>(reg)], 0xFFFF) << reg;
  });
  EXPECT_TRUE(host.faults().empty());
  host.closeChannel(channel);
}

}  // namespace
