// Offline units are probed again at the re-probe interval, on virtual time: an RTU powered up
// late comes online at the first re-probe after it answers, not before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_rig.h"
#include "iohost/rtu_sim_peer.h"
#include "iohost/scan.h"
#include "rtu_sim/model.h"

namespace {

// The simulator behind a switch: it hears nothing until powered up.
class PoweredPeer : public iohost::InProcessPeer {
 public:
  explicit PoweredPeer(rtusim::RtuModel& model) : inner_(model) {}
  void feed(const std::uint8_t* bytes, std::size_t size) override {
    if (on) inner_.feed(bytes, size);
  }
  std::vector<std::uint8_t> collect(std::size_t max) override { return inner_.collect(max); }
  bool nextDue(std::uint32_t* dueTick) override { return inner_.nextDue(dueTick); }
  void purge() override { inner_.purge(); }
  bool on = false;

 private:
  iohost::RtuSimPeer inner_;
};

struct Case {
  std::uint32_t intervalMs;
  std::uint32_t powerUpMs;  // after the run starts
  std::size_t reprobes;     // expected number of re-probes; the last one brings the unit online
};

TEST(Reprobe, OfflineUnitComesOnlineAtTheInterval) {
  const Case cases[] = {{10000, 2000, 1}, {10000, 20000, 2}, {0, 2000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "interval " << c.intervalMs << " power " << c.powerUpMs);
    iohost_test::VirtualTimeHost rig;
    ASSERT_TRUE(rig.apiLoaded);
    iohost::Host& host = rig.host;
    rtusim::RtuModel model;
    model.addStation(1);
    model.withStation(1, [](rtusim::Station& s) { s.registers[0] = 7; });
    auto peer = std::make_shared<PoweredPeer>(model);
    host.addInProcessPort("COM1", peer);
    ASSERT_TRUE(iohost_test::loadZelk(host));
    iohost::ScanConfig config;
    ASSERT_TRUE(iohost_test::unitScan("COM1", {"400001:int"}, &config));
    config.scans = 40;
    config.scanMs = 1000;
    config.reprobeIntervalMs = c.intervalMs;
    host.at(c.powerUpMs, [&peer] { peer->on = true; });
    iohost::ScanRunner runner(host, config);
    const std::uint64_t start = host.now();
    iohost::ScanOutcome outcome = runner.run();

    ASSERT_EQ(outcome.unitProbes.size(), 1u);
    EXPECT_NE(outcome.unitProbes[0].status, 0);
    ASSERT_EQ(outcome.reprobes.size(), c.reprobes);
    std::uint64_t lastProbe = outcome.unitProbes[0].doneMs;
    for (std::size_t i = 0; i < outcome.reprobes.size(); ++i) {
      const iohost::TagResult& r = outcome.reprobes[i];
      EXPECT_GE(r.startMs, lastProbe + c.intervalMs);
      EXPECT_LT(r.startMs, lastProbe + c.intervalMs + 1500);  // at the next scan's start
      EXPECT_EQ(r.status == 0, i + 1 == outcome.reprobes.size()) << "re-probe " << i;
      lastProbe = r.doneMs;
    }
    const std::uint64_t online = c.reprobes == 0 ? UINT64_MAX : outcome.reprobes.back().doneMs;
    ASSERT_GE(online, start + c.powerUpMs);
    int good = 0;
    for (const auto& scan : outcome.scans) {
      const iohost::TagResult& r = scan[0];
      if (r.doneMs < online) {
        EXPECT_NE(r.status, 0) << "a read before the re-probe at " << r.doneMs;
      } else {
        EXPECT_EQ(r.status, 0) << "a read after the re-probe at " << r.doneMs;
        EXPECT_EQ(r.value, "7");
        ++good;
      }
    }
    EXPECT_EQ(good > 0, c.reprobes > 0);
    EXPECT_TRUE(host.faults().empty());
  }
}

}  // namespace
