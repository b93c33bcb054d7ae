// The driver on every channel it has (32), 8 units each, under the I/O server stand-in's real-time
// mode against in-process RTU simulators: one thread per channel queues a write to each of its
// units at once, then a read of each, round after round, while the host's timer, receive and
// caller threads drive all channels. Every request must complete exactly once with the right
// values. Built with ThreadSanitizer (preset tsan) any race among the channels is a failure. The
// test waits for completions with a generous bound, never for time to pass.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "rtu_sim/model.h"

namespace load_test {
namespace {

constexpr int kChannels = 32;  // the driver's channel table
constexpr int kUnits = 8;
constexpr int kRounds = 5;
constexpr int kFixed = 10;    // a register each station holds from the start
constexpr int kWritten = 20;  // the register the writes set
constexpr std::uint32_t kWaitMs = 60000;

std::uint16_t Fixed(int channel, int unit) {
  return static_cast<std::uint16_t>(channel * 100 + unit);
}
std::uint16_t Written(int channel, int unit, int round) {
  return static_cast<std::uint16_t>(10000 + channel * 100 + unit * 10 + round);
}

struct Outcome {
  int lost = 0;   // not completed within the bound
  int wrong = 0;  // completed with an error status or wrong values
  std::vector<std::shared_ptr<iohost::Request>> requests;
};

// One channel's rounds: the writes to all its units queued together, then the reads.
void RunChannel(iohost::Host& host, int ch, int channel, const std::vector<int>& units,
                Outcome* out) {
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<iohost::Request>> writes, reads;
    for (int u = 0; u < kUnits; ++u) {
      iohost::IoBlock block;
      block.address = kWritten;
      const std::uint16_t v = Written(ch, u, round);
      writes.push_back(
          host.write(channel, units[u], block,
                     {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}));
    }
    for (auto& w : writes) {
      if (!host.waitFor(*w, kWaitMs))
        ++out->lost;
      else if (w->status() != 0)
        ++out->wrong;
    }
    for (int u = 0; u < kUnits; ++u) {
      iohost::IoBlock block;
      block.address = kFixed;
      block.count = kWritten - kFixed + 1;
      reads.push_back(host.read(channel, units[u], block));
    }
    for (int u = 0; u < kUnits; ++u) {
      auto& r = reads[static_cast<std::size_t>(u)];
      if (!host.waitFor(*r, kWaitMs)) {
        ++out->lost;
        continue;
      }
      const std::uint8_t* d = r->data();
      const int last = 2 * (kWritten - kFixed);
      const int fixed = d[0] | d[1] << 8, written = d[last] | d[last + 1] << 8;
      if (r->status() != 0 || fixed != Fixed(ch, u) || written != Written(ch, u, round)) {
        ++out->wrong;
      }
    }
    out->requests.insert(out->requests.end(), writes.begin(), writes.end());
    out->requests.insert(out->requests.end(), reads.begin(), reads.end());
  }
}

TEST(ZelkChannelsLoad, EveryChannelAndUnitInRealTime) {
  std::vector<std::unique_ptr<rtusim::RtuModel>> models;
  iohost::HostOptions options;
  options.mode = iohost::Mode::kRealTime;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  for (int ch = 0; ch < kChannels; ++ch) {
    models.push_back(std::make_unique<rtusim::RtuModel>());
    for (int u = 0; u < kUnits; ++u) {
      models.back()->addStation(static_cast<std::uint8_t>(u + 1));
      models.back()->withStation(static_cast<std::uint8_t>(u + 1),
                                 [&](rtusim::Station& s) { s.registers[kFixed] = Fixed(ch, u); });
    }
    host.addInProcessPort("COM" + std::to_string(ch + 1),
                          std::make_shared<iohost::RtuSimPeer>(*models.back()));
  }
  std::string error;
  ASSERT_TRUE(host.loadDriver("ZELK", &error)) << error;
  // The simulators answer at once; a time-out this long is never reached even on a loaded
  // machine, so no retransmission depends on the clock.
  host.driverInfo()->responseTimeout = 30000;

  std::vector<int> channels;
  std::vector<std::vector<int>> units(kChannels);
  for (int ch = 0; ch < kChannels; ++ch) {
    const iohost::ChannelOpen open = host.openChannel("COM" + std::to_string(ch + 1), kUnits);
    ASSERT_GE(open.channel, 0) << "channel " << ch << ": error " << open.error;
    channels.push_back(open.channel);
    std::vector<std::shared_ptr<iohost::Request>> probes;
    for (int u = 0; u < kUnits; ++u)
      probes.push_back(host.openUnit(open.channel, std::to_string(u + 1)));
    for (auto& p : probes) {
      ASSERT_TRUE(host.waitFor(*p, kWaitMs));
      ASSERT_EQ(p->status(), 0);
      units[static_cast<std::size_t>(ch)].push_back(p->record.unit);
    }
  }

  std::vector<Outcome> outcomes(kChannels);
  std::vector<std::thread> threads;
  for (int ch = 0; ch < kChannels; ++ch) {
    threads.emplace_back(RunChannel, std::ref(host), ch, channels[static_cast<std::size_t>(ch)],
                         std::cref(units[static_cast<std::size_t>(ch)]),
                         &outcomes[static_cast<std::size_t>(ch)]);
  }
  for (std::thread& t : threads) t.join();
  for (int channel : channels) host.closeChannel(channel);

  // Counted after the channels closed: a late second completion would show here too.
  for (int ch = 0; ch < kChannels; ++ch) {
    const Outcome& o = outcomes[static_cast<std::size_t>(ch)];
    EXPECT_EQ(o.lost, 0) << "channel " << ch;
    EXPECT_EQ(o.wrong, 0) << "channel " << ch;
    ASSERT_EQ(o.requests.size(), static_cast<std::size_t>(2 * kUnits * kRounds));
    int notOnce = 0;
    for (const auto& r : o.requests) notOnce += r->completions() != 1;
    EXPECT_EQ(notOnce, 0) << "channel " << ch << ": requests not completed exactly once";
  }
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

}  // namespace
}  // namespace load_test
