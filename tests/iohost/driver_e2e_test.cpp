// The driver loaded through the platform loader and driven by the stand-in, against the RTU
// simulator on an in-process port, on virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixture.h"
#include "host_rig.h"
#include "iohost/rtu_sim_peer.h"
#include "iohost/scan.h"
#include "rtu_sim/model.h"

namespace {

class DriverE2E : public iohost_test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    model.addStation(1);
    peer = std::make_shared<iohost::RtuSimPeer>(model);
    host->addInProcessPort("COM1", peer);
    ASSERT_TRUE(iohost_test::loadZelk(*host));
    iohost::ChannelOpen open = host->openChannel("COM1", 8);
    ASSERT_GE(open.channel, 0) << "error " << open.error;
    channel = open.channel;
    auto unit = host->openUnit(channel, "1");
    ASSERT_TRUE(host->waitFor(*unit, 5000));
    ASSERT_EQ(unit->status(), 0) << "probe error " << unit->error();
    unitIndex = unit->record.unit;
  }

  iohost::Tag tag(const char* text) {
    iohost::Tag t;
    std::string error;
    EXPECT_TRUE(iohost::parseTag(text, &t, &error)) << error;
    return t;
  }
  std::string readTag(const char* text, std::int16_t* status = nullptr) {
    iohost::Tag t = tag(text);
    int firstBit = 0;
    auto r = host->read(channel, unitIndex, iohost::readBlockOf(t, &firstBit));
    EXPECT_TRUE(host->waitFor(*r, 10000)) << text;
    if (status != nullptr) *status = r->status();
    return iohost::formatValues(t, r->data(), r->dataSize(), firstBit);
  }
  std::int16_t writeTag(const char* text, const char* values) {
    iohost::Tag t = tag(text);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(iohost::encodeValues(t, values, &bytes, &error)) << error;
    auto r = host->write(channel, unitIndex, iohost::writeBlockOf(t), bytes);
    EXPECT_TRUE(host->waitFor(*r, 10000)) << text;
    return r->status();
  }

  rtusim::RtuModel model;
  std::shared_ptr<iohost::RtuSimPeer> peer;
  int channel = -1;
  int unitIndex = -1;
};

TEST_F(DriverE2E, ReadsWhatTheRtuHolds) {
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 1234;
    s.registers[1] = 0xFFFE;
  });
  std::int16_t status = -1;
  EXPECT_EQ(readTag("400001:int[2]", &status), "1234 -2");
  EXPECT_EQ(status, 0);
  iohost::Statistics stats = host->statistics(channel);
  EXPECT_EQ(stats.names[4], "Frames Transmitted");
  EXPECT_EQ(stats.counters[4], 2u);  // the probe and the read
  EXPECT_EQ(stats.counters[5], 2u);
  EXPECT_TRUE(host->faults().empty());
}

// The loaded library shows its message boxes through the stand-in's sink: the test program
// shares its platform seam with the libraries it loads.
TEST_F(DriverE2E, MessageBoxesOfTheLoadedDriverAreCaptured) {
  iohost::ChannelOpen open = host->openChannel("NOSUCHPORT99");
  EXPECT_EQ(open.channel, -1);
  auto boxes = host->messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Error 0x2 on opening 'NOSUCHPORT99' for protocol 'ZELK'");
}

// A library that cannot be loaded is told in the system's words, not by a number.
TEST(DriverLoading, AMissingLibraryIsToldInWords) {
  plat::VirtualClock clock;
  iohost::Host host(iohost_test::hostOptions(&clock));
  std::string error;
  ASSERT_FALSE(host.loadDriver("NoSuchZelkDriver", &error));
  EXPECT_EQ(error.rfind("cannot load the driver library 'NoSuchZelkDriver': ", 0), 0u) << error;
  EXPECT_EQ(error.find("(error 126)"), std::string::npos) << error;
#if !defined(_WIN32)
  EXPECT_NE(error.find("No such file or directory (tried "), std::string::npos) << error;
  EXPECT_NE(error.find("libNoSuchZelkDriver.so"), std::string::npos) << error;
#endif
}

TEST_F(DriverE2E, WritesRoundTrip) {
  const char* cases[][2] = {{"400010:long", "123456"},
                            {"400020:real", "2.5"},
                            {"400030:bcd[2]", "1234 42"},
                            {"400040:string[4]", "ABCD"},
                            {"000005:bit[3]", "1 0 1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(writeTag(c[0], c[1]), 0) << c[0];
    EXPECT_EQ(readTag(c[0]), c[1]) << c[0];
  }
  EXPECT_TRUE(host->faults().empty());
}

TEST_F(DriverE2E, SilenceTimesOutOnTheVirtualClock) {
  host->clearWritten("COM1");
  model.injectFault(rtusim::Fault{rtusim::FaultKind::kSilence, 0, 0xFF}, 2);
  std::uint64_t start = host->now();
  iohost::Tag t = tag("400001:int");
  int firstBit = 0;
  auto r = host->read(channel, unitIndex, iohost::readBlockOf(t, &firstBit));
  ASSERT_TRUE(host->waitFor(*r, 10000));
  EXPECT_EQ(r->error(), 21);
  EXPECT_EQ(r->status(), 0x2008);
  EXPECT_EQ(host->now() - start, 2000u);  // sent twice, 1000 ms each
  EXPECT_EQ(host->written("COM1").size(), 2u);
  ASSERT_EQ(host->reports().size(), 1u);  // no status of its own: reported to the host
  EXPECT_EQ(host->reports()[0].error, 21);
  iohost::Statistics stats = host->statistics(channel);
  EXPECT_EQ(stats.counters[0], 2u);
  EXPECT_EQ(stats.counters[1], 1u);
}

// Every answer comes 1500 ms late (time-out 1000 ms, retries 1): the first answer, after the
// retransmission, completes the read with its own value; the second one, later still, is not
// taken for the next read's. The purges before the transmissions do not call back what the unit
// has still to send.
TEST_F(DriverE2E, LateAnswersAreNeverTakenForTheNextRead) {
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 1111;
    s.registers[100] = 2222;
  });
  model.injectFault(rtusim::Fault{rtusim::FaultKind::kDelay, 1500, 0xFF}, 2);
  std::int16_t status = -1;
  EXPECT_EQ(readTag("400001:int", &status), "1111");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readTag("400101:int", &status), "2222");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readTag("400001:int", &status), "1111");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host->statistics(channel).counters[1], 1u);  // one retransmission
}

// With retries 1 a unit goes offline on its third consecutive time-out (retries + 2): that read
// ends with 23, and the next one fails at once with 22 and sends nothing.
TEST_F(DriverE2E, ThirdTimeoutInARowPutsTheUnitOffline) {
  model.injectFault(rtusim::Fault{rtusim::FaultKind::kSilence, 0, 0xFF}, 6);  // two sends a read
  const std::int32_t expected[] = {21, 21, 23};
  for (std::int32_t error : expected) {
    iohost::Tag t = tag("400001:int");
    int firstBit = 0;
    auto r = host->read(channel, unitIndex, iohost::readBlockOf(t, &firstBit));
    ASSERT_TRUE(host->waitFor(*r, 20000));
    EXPECT_EQ(r->error(), error);
  }
  host->clearWritten("COM1");
  model.withStation(1, [](rtusim::Station& s) { s.registers[0] = 77; });  // it answers again
  iohost::Tag t = tag("400001:int");
  int firstBit = 0;
  auto r = host->read(channel, unitIndex, iohost::readBlockOf(t, &firstBit));
  ASSERT_TRUE(host->waitFor(*r, 20000));
  EXPECT_EQ(r->error(), 22);
  EXPECT_TRUE(host->written("COM1").empty());
  // Command 3 for the same address brings it online again.
  auto unit = host->openUnit(channel, "1");
  ASSERT_TRUE(host->waitFor(*unit, 20000));
  EXPECT_EQ(unit->status(), 0);
  std::int16_t status = -1;
  EXPECT_EQ(readTag("400001:int", &status), "77");
  EXPECT_EQ(status, 0);
}

TEST_F(DriverE2E, ExceptionsAndTraces) {
  host->setTrace(channel, 0);
  model.injectFault(rtusim::Fault{rtusim::FaultKind::kException, 2, 0xFF}, 1);
  std::int16_t status = 0;
  readTag("400001:int", &status);
  EXPECT_EQ(status, 0x2001);
  std::vector<iohost::TraceEntry> traces = host->traces();
  ASSERT_GE(traces.size(), 2u);
  EXPECT_EQ(traces[0].title, "Request");
  EXPECT_EQ(traces[0].bytes,
            std::vector<std::uint8_t>({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

}  // namespace

namespace {

iohost::ScanConfig scanConfig() {
  iohost::ScanConfig config;
  EXPECT_TRUE(iohost_test::unitScan(
      "COM1", {"400001:int[2]", "400011:real", "000001:bit[4]", "300001:long"}, &config));
  iohost::WriteOrder w;
  std::string error;
  EXPECT_TRUE(iohost::parseTag("400011:real", &w.tag, &error));
  w.value = "-1.5";
  config.writes.push_back(w);
  return config;
}

// A runner of `scans` scans of scanConfig(), `scanMs` apart, on the host's port COM1 where the
// simulator's `model` answers; the driver is loaded first (nullptr: it could not be).
std::unique_ptr<iohost::ScanRunner> simulatorScans(iohost::Host& host, rtusim::RtuModel& model,
                                                   int scans, std::uint32_t scanMs) {
  host.addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model));
  const ::testing::AssertionResult loaded = iohost_test::loadZelk(host);
  EXPECT_TRUE(loaded);
  if (!loaded) return nullptr;
  iohost::ScanConfig config = scanConfig();
  config.scans = scans;
  config.scanMs = scanMs;
  return std::make_unique<iohost::ScanRunner>(host, config);
}

TEST(ScanRunner, DeterministicScansOnVirtualTime) {
  iohost_test::VirtualTimeHost rig;
  ASSERT_TRUE(rig.apiLoaded);
  iohost::Host& host = rig.host;
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 7;
    s.registers[1] = 8;
    s.bits[2] = 1;
  });
  std::unique_ptr<iohost::ScanRunner> runner = simulatorScans(host, model, 3, 500);
  ASSERT_NE(runner, nullptr);
  std::uint64_t start = host.now();
  iohost::ScanOutcome outcome = runner->run();
  EXPECT_EQ(outcome.status, iohost::runstatus::kOk);
  ASSERT_EQ(outcome.scans.size(), 3u);
  EXPECT_EQ(outcome.scans[2][0].value, "7 8");
  EXPECT_EQ(outcome.scans[2][1].value, "-1.5");
  EXPECT_EQ(outcome.scans[2][2].value, "0 0 1 0");
  EXPECT_GE(host.now() - start, 1000u);  // two pauses between three scans
  EXPECT_LT(host.now() - start, 1500u);
  EXPECT_GT(outcome.statistics.counters[4], 0u);
  EXPECT_TRUE(host.faults().empty());
}

// The real-time mode as the thread-safety run uses it: a bounded number of scans, the driver
// called from the runner's thread, the host's timer thread and its receive thread.
TEST(ScanRunner, RealTimeBoundedRun) {
  iohost::Host host(iohost_test::hostOptions());
  rtusim::RtuModel model;
  model.addStation(1);
  std::unique_ptr<iohost::ScanRunner> runner = simulatorScans(host, model, 5, 0);
  ASSERT_NE(runner, nullptr);
  iohost::ScanOutcome outcome = runner->run();
  EXPECT_EQ(outcome.status, iohost::runstatus::kOk);
  ASSERT_EQ(outcome.scans.size(), 5u);
  EXPECT_EQ(outcome.scans[4][1].value, "-1.5");
  EXPECT_TRUE(host.faults().empty());
}

}  // namespace

namespace {

TEST(DriverOpen, APortThatCannotOpenFailsTheChannel) {
  iohost_test::VirtualTimeHost rig;
  ASSERT_TRUE(rig.apiLoaded);
  iohost::Host& host = rig.host;
  ASSERT_TRUE(iohost_test::loadZelk(host));
  iohost::ChannelOpen open = host.openChannel("NOSUCHPORT99");
  EXPECT_EQ(open.channel, -1);
  EXPECT_EQ(open.error, iohost::portcode::kNotFound);
  EXPECT_EQ(host.openChannel("NOSUCHPORT99").error, iohost::portcode::kNotFound);  // not held
}

}  // namespace
