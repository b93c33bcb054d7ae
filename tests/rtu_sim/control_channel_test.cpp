// The running simulator's control channel and what it shows: commands that change the RTUs, the
// dropped frames with their reasons, the counts of each station.
#include "rtu_sim/control_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/chronology.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/crc.h"
#include "rtu_sim/sampling.h"
#include "rtu_sim/sessions.h"
#include "rtu_sim/zelk_variables.h"

namespace rtusim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes withCrc(Bytes frame) {
  appendCrc(&frame);
  return frame;
}

const Bytes kReadRequest = withCrc({1, 0x03, 0x00, 0x00, 0x00, 0x01});

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() : clockScope(clock), session(model, "pty") {
    model.addStation(1);
    model.setEventLog([this](const std::string& line) { events.push_back(line); });
    session.setClient("/dev/pts/9");
  }
  Bytes exchange(const Bytes& frame) {
    session.feed(frame.data(), frame.size());
    return session.collect();
  }
  plat::VirtualClock clock;
  plat::ScopedClock clockScope;
  RtuModel model;
  RtuLineSession session;
  std::vector<std::string> events;
};

TEST_F(ControlTest, CommandsChangeTheRunningRtus) {
  EXPECT_EQ(runControlLine("register 1:0=0x1234", model), "ok");
  EXPECT_EQ(exchange(kReadRequest), withCrc({1, 0x03, 2, 0x12, 0x34}));
  EXPECT_EQ(runControlLine("bit 1:3=1", model), "ok");
  EXPECT_EQ(exchange(withCrc({1, 0x01, 0x00, 0x00, 0x00, 0x08})), withCrc({1, 0x01, 1, 0x08}));
  // Silent: the request is counted and nothing answers; then it answers again.
  EXPECT_EQ(runControlLine("silent 1", model), "ok");
  EXPECT_TRUE(exchange(kReadRequest).empty());
  EXPECT_EQ(runControlLine("answer 1", model), "ok");
  EXPECT_EQ(exchange(kReadRequest).size(), 7u);
  EXPECT_EQ(runControlLine("fault exception:2", model), "ok");
  EXPECT_EQ(exchange(kReadRequest), withCrc({1, 0x83, 2}));
  // An alert pushed, chronology records and samples appended.
  EXPECT_EQ(
      runControlLine("alert 1 format=1 status=0x80 attribute=0x0A text=\"PUMP1 ALARM\"", model),
      "ok");
  model.withStation(1, [](Station& s) { EXPECT_EQ(s.registers[kAlertsStoredRegister], 1); });
  std::string error;
  ASSERT_TRUE(
      loadConfigText("[chronology 1]\ntable = digital\nbottom = 0x1000\ntop = 0x1400\n"
                     "[sampling 1]\ntable = 0\nbank = 1\nbottom = 0x1000\ntop = 0x1080\n",
                     model, &error))
      << error;
  std::uint16_t before = 0;
  model.withStation(1,
                    [&](Station& s) { before = chronologyRing(s, ChronoTable::kDigital).pointer; });
  EXPECT_EQ(runControlLine("chronology 1 digital count=3 start=1709280000 address=0x100", model),
            "ok");
  model.withStation(1, [&](Station& s) {
    EXPECT_EQ(chronologyRing(s, ChronoTable::kDigital).pointer, before + 3 * 8);
  });
  EXPECT_EQ(runControlLine("sample 1 0 10 20 30", model), "ok");
  model.withStation(1, [](Station& s) {
    EXPECT_EQ(s.state<SamplingTables>().tables[0].pointeur, 0x1000 + 3 * 2);
  });
  EXPECT_EQ(runControlLine("config [variables 1] word 5 = 77", model), "ok");
  EXPECT_EQ(runControlLine("  # a comment", model), "");
  EXPECT_EQ(runControlLine("", model), "");
}

TEST_F(ControlTest, RefusedCommandsSayWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"frobnicate 1", "error: unknown command 'frobnicate'"},
      {"register 1:0=70000", "error: STATION:ADDRESS=VALUE expected (a value 0..65535)"},
      {"bit 1:0=2", "error: STATION:ADDRESS=VALUE expected (a value 0 or 1)"},
      {"silent 9", "error: no station 9"},
      {"silent x", "error: a station 1..255 expected"},
      {"fault sideways", "error: 'sideways' is not a fault"},
      {"chronology 1 both count=1", "error: STATION digital|analog ATTRIBUTES expected"},
      {"sample 1 4 5", "error: station 1 has no sampling table 4"},
      {"sample 1 0", "error: no samples given"},
      {"config alerts 1 alert = x", "error: [KIND STATION] KEY = VALUE expected"},
      {"config [nosuch 1] a = b", "error: line 1: unknown section kind 'nosuch'"},
  };
  for (const auto& c : cases) {
    const std::string reply = runControlLine(c.first, model);
    EXPECT_EQ(reply.find(c.second), 0u) << c.first << ": " << reply;
  }
}

// A frame the simulator drops is logged with its bytes, the client and the reason, and counted for
// the station it names; the counts show requests, answers, faults and drops.
TEST_F(ControlTest, DroppedFramesAreLoggedWithTheirReasonAndCounted) {
  // Two padding bytes after a request stay in front of the next one and spoil it.
  Bytes padded = kReadRequest;
  padded.insert(padded.end(), {0xFF, 0xFF});
  EXPECT_EQ(exchange(padded).size(), 7u);
  EXPECT_TRUE(exchange(kReadRequest).empty());
  EXPECT_TRUE(events.empty());  // the bytes wait for the rest of a request
  clock.advance(200);
  EXPECT_EQ(exchange(kReadRequest).size(), 7u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            "drop pty /dev/pts/9 FF FF 01 03 00 00 00 01 84 0A (a request behind 2 bytes of no "
            "request (padding or noise), ended by a pause of more than 50 ms)");
  // A partial request ended by a pause: dropped while the line is quiet, not only when bytes come.
  session.feed(kReadRequest.data(), 3);
  clock.advance(40);
  session.endPausedRequest();
  EXPECT_EQ(events.size(), 1u);
  clock.advance(160);
  session.endPausedRequest();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(exchange(kReadRequest).size(), 7u);
  EXPECT_EQ(
      events[1],
      "drop pty /dev/pts/9 01 03 00 (a partial request, ended by a pause of more than 50 ms)");
  // Bytes naming no station of ours.
  Bytes other = withCrc({9, 0x03, 0x00, 0x00, 0x00, 0x01});
  other[3] ^= 1;
  exchange(other);
  model.injectFault(Fault{FaultKind::kSilence, 0});
  EXPECT_TRUE(exchange(kReadRequest).empty());
  const std::vector<std::string> counts = stationCounts(model);
  ASSERT_EQ(counts.size(), 2u);
  // The padded frame's drop starts with the padding: no station of ours is named in it.
  EXPECT_EQ(counts[0],
            "station 1: 4 requests, 3 answers, 1 faults injected, 1 dropped as garbled (1 a "
            "partial request, ended by a pause of more than 50 ms)");
  EXPECT_EQ(counts[1].find("no station of ours named: 2 dropped as garbled (1 a request behind 2 "
                           "bytes of no request (padding or noise), ended by a pause of more than "
                           "50 ms; 1 the check bytes of the 8 bytes"),
            0u)
      << counts[1];
  EXPECT_EQ(model.garbledFrames(), 3u);
}

}  // namespace
}  // namespace rtusim
