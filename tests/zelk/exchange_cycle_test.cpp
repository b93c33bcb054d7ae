// The exchange cycle on the virtual clock: time-outs, retransmissions, units put offline, noise,
// CRC, exceptions, pad bytes, probes, TransferActive.
#include "exchange_cycle.h"

#include <cstring>
#include <functional>
#include <string>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "statistics.h"

namespace zelk::test {
namespace {

struct TraceLine {
  std::string title;
  Bytes bytes;
};
std::vector<TraceLine> g_trace;
void ZELK_CDECL traceInto(const char* title, const std::uint8_t* bytes, std::int16_t length) {
  g_trace.push_back({title, Bytes(bytes, bytes + length)});
}

class Cycle : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    g_trace.clear();
    ASSERT_EQ(openChannel(), 0);
    unit = openOnlineUnit("1");
    fake.takeFrames();
    std::memset(port().statistics.counters, 0, sizeof port().statistics.counters);
  }
  // Closes and reopens the channel (to reread the settings) with unit 1 online again.
  void reopen() {
    CommandRecord close = record(12);
    run(close);
    ASSERT_EQ(openChannel(), 0);
    unit = openOnlineUnit("1");
    fake.takeFrames();
    fake.writes.clear();
    std::memset(port().statistics.counters, 0, sizeof port().statistics.counters);
  }
  CommandRecord& readOne(std::int32_t address = 0) {
    values.push_back(std::make_unique<std::uint16_t>(0));
    CommandRecord& r = request(4, unit, 3, address, 1, 1, values.back().get());
    run(r);
    return r;
  }
  void setTrace(std::uint8_t mode) {
    CommandRecord t = record(15);
    t.newTraceFunction = traceInto;
    t.unit = mode;
    run(t);
  }
  std::uint16_t valueOf(std::size_t i) { return *values.at(i); }

  std::int16_t unit = 0;
  std::vector<std::unique_ptr<std::uint16_t>> values;
};

const Bytes kReadFrame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

TEST_F(Cycle, SilenceRetransmitsOnceThenTimesOut) {
  CommandRecord& r = readOne();
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  EXPECT_EQ(fake.timers[0].lastDuration, 1000);
  fake.advance(999);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  EXPECT_EQ(r.busy, 1);
  fake.advance(1000);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, err::kTimeout);
  EXPECT_EQ(r.status, 0x2008);
  EXPECT_EQ(counter(kResponseTimeouts), 2u);
  EXPECT_EQ(counter(kRetransmissions), 1u);
  EXPECT_EQ(counter(kFramesTransmitted), 1u);
  ASSERT_EQ(fake.reported.size(), 1u);
  EXPECT_EQ(fake.reported[0], &r);
  // Both transmissions are unanswered: the channel stays quiet until three time-outs after the
  // last one and then 69 ms of silence (16 characters at 9600 bit/s and 50 ms), then finds
  // nothing to send.
  EXPECT_EQ(port().phase, 1);
  fake.advance(2068);
  EXPECT_EQ(port().phase, 1);
  fake.advance(1);
  EXPECT_EQ(port().phase, 0);
}

TEST_F(Cycle, ThirdTimeoutPutsTheUnitOffline) {
  const std::int32_t expected[] = {err::kTimeout, err::kTimeout, err::kUnitOffline};
  for (std::int32_t e : expected) {
    CommandRecord& r = readOne();
    fake.advance(4069);  // two time-outs and the quiet after them
    EXPECT_EQ(r.error, e);
  }
  EXPECT_EQ(unitTable[0].flags & 1u, 0u);
  CommandRecord& next = readOne();
  EXPECT_EQ(next.error, err::kBadUnit);
  EXPECT_EQ(next.busy, 0);
}

TEST_F(Cycle, AnAnswerResetsTheErrorCount) {
  for (int round = 0; round < 4; ++round) {
    CommandRecord& lost = readOne();
    fake.advance(2000);
    EXPECT_EQ(lost.error, err::kTimeout) << round;
    fake.advance(2069);  // the quiet after the unanswered transmissions
    CommandRecord& ok = readOne();
    answer({0x01, 0x03, 0x02, 0x00, 0x05});
    EXPECT_EQ(ok.error, 0);
    EXPECT_EQ(+unitTable[0].errorCount, 0);
  }
}

TEST_F(Cycle, ResponseInPiecesWithNoiseFirst) {
  CommandRecord& r = readOne();
  const Bytes response = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  fake.deliver({0x00, 0x7F, 0xFF});  // noise before the slave address
  EXPECT_EQ(port().rxLength, 0);
  for (std::uint8_t b : response) {
    EXPECT_EQ(r.busy, 1);
    fake.deliver({b});
  }
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(valueOf(0), 0x1234);
  EXPECT_EQ(counter(kFramesReceived), 1u);
  EXPECT_GE(counter(kReceiveNotifications), response.size());
  EXPECT_EQ(fake.armedTimers(), 0);
}

TEST_F(Cycle, NoiseInTheSameReadAsTheAnswer) {
  CommandRecord& r = readOne();
  Bytes bytes = {0xFE, 0x00};
  const Bytes response = withCrc({0x01, 0x03, 0x02, 0xAB, 0xCD});
  bytes.insert(bytes.end(), response.begin(), response.end());
  fake.deliver(bytes);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(valueOf(0), 0xABCD);
}

TEST_F(Cycle, ExceptionAnswers) {
  const struct {
    Bytes bytes;
    std::int32_t error;
    std::int16_t status;
  } cases[] = {
      {{0x01, 0x83, 0x02, 0xC0, 0xF1}, 258, 0x2001},
      {withCrc({0x01, 0x83, 0x03}), 259, 0x2001},
      {withCrc({0x01, 0x83, 0x04}), 260, 0x2008},
      {withCrc({0x01, 0x84, 0x02}), err::kWrongPeer, 0x2008},  // exception of another function
  };
  for (const auto& c : cases) {
    CommandRecord& r = readOne();
    fake.deliver(c.bytes);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(unitTable[0].flags & 1u, 1u);
  }
}

TEST_F(Cycle, WrongFunctionCrcAndLengthErrors) {
  const struct {
    const char* name;
    Bytes bytes;
    std::int32_t error;
  } cases[] = {
      {"other function", withCrc({0x01, 0x04, 0x02, 0x00, 0x01}), err::kWrongPeer},
      {"echo of another function", withCrc({0x01, 0x06, 0x00, 0x00, 0x00, 0x01}), err::kWrongPeer},
      {"bad crc", {0x01, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}, err::kBadCrc},
      {"byte count too small", withCrc({0x01, 0x03, 0x00}), err::kWrongPeer},
      {"byte count too large", withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}),
       err::kWrongPeer},
  };
  for (const auto& c : cases) {
    CommandRecord& r = readOne();
    fake.deliver(c.bytes);
    EXPECT_EQ(r.busy, 0) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(valueOf(values.size() - 1), 0) << c.name;
    fake.advance(3069);  // the quiet after a frame that is not the answer
  }
}

TEST_F(Cycle, AnswerFromAnotherSlaveIsWrongPeer) {
  // Slave 2's answer contains no byte 1 before its end, so it is all dropped as noise, then a
  // frame that starts with 1 but carries slave 1's answer to nothing it asked fails the check.
  CommandRecord& r = readOne();
  fake.deliver(withCrc({0x02, 0x03, 0x02, 0x00, 0x00}));
  EXPECT_EQ(r.busy, 1);
  fake.advance(2000);
  EXPECT_EQ(r.error, err::kTimeout);
}

TEST_F(Cycle, ByteCountLargerThanTheFrameWaitsThenTimesOut) {
  CommandRecord& r = readOne();
  fake.deliver(withCrc({0x01, 0x03, 0x40, 0x00, 0x01}));
  EXPECT_EQ(r.busy, 1);
  fake.advance(2000);
  EXPECT_EQ(r.error, err::kTimeout);
}

TEST_F(Cycle, MoreThan255ResponseBytesGive5) {
  CommandRecord& r = readOne();
  Bytes big = {0x01, 0x03, 0xFF};
  big.resize(300, 0x11);
  for (std::size_t i = 0; i < big.size(); i += 37) {
    fake.deliver(Bytes(big.begin() + static_cast<long>(i),
                       big.begin() + static_cast<long>(std::min(big.size(), i + 37))));
  }
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, err::kResponseTooLong);
  for (std::int16_t asked : fake.readRequests) EXPECT_LE(asked, 255);
}

TEST_F(Cycle, APortThatDeliversMoreThanAskedGives5) {
  CommandRecord& r = readOne();
  fake.deliver({0x01, 0x03});
  fake.extraReadBytes = 2;  // the port now hands over two bytes more than asked for
  Bytes rest(260, 0x22);
  fake.deliver(rest);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, err::kResponseTooLong);
  EXPECT_LE(port().rxLength, 255);
}

TEST_F(Cycle, PadBytesBeforeEveryTransmission) {
  fake.iniNumbers["Pad"] = 2;
  fake.iniNumbers["PadChar"] = 255;
  reopen();
  readOne();
  fake.advance(1000);
  ASSERT_EQ(fake.writes.size(), 4u);
  EXPECT_EQ(fake.writes[0], (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(fake.writes[1], kReadFrame);
  EXPECT_EQ(fake.writes[2], (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(fake.writes[3], kReadFrame);
}

TEST_F(Cycle, PadLargerThanTheBufferIsSentInPieces) {
  settings().pad = 1300;
  settings().padChar = 0x55;
  readOne();
  ASSERT_EQ(fake.writes.size(), 4u);
  EXPECT_EQ(fake.writes[0], Bytes(512, 0x55));
  EXPECT_EQ(fake.writes[1], Bytes(512, 0x55));
  EXPECT_EQ(fake.writes[2], Bytes(276, 0x55));
  EXPECT_EQ(fake.writes[3], kReadFrame);
}

TEST_F(Cycle, PortReadCodes) {
  driverInfo().retries = 0;
  // Pad 0: the code becomes the DriverError; 517 counts toward the unit's errors.
  fake.readCode = 517;
  CommandRecord& r = readOne();
  fake.deliver({});
  fake.readCode = 0;
  fake.advance(1000);
  EXPECT_EQ(r.error, 517);
  EXPECT_EQ(+unitTable[0].errorCount, 1);
  fake.advance(2069);  // the quiet after the unanswered transmission
  // Code 3 means no error.
  fake.readCode = 3;
  CommandRecord& ok = readOne();
  answer({0x01, 0x03, 0x02, 0x00, 0x09});
  EXPECT_EQ(ok.error, 0);
  EXPECT_EQ(valueOf(1), 9);
  // Pad non-zero: the error is traced and the bytes collected so far are dropped.
  fake.readCode = 0;
  settings().pad = 1;
  setTrace(0);
  CommandRecord& traced = readOne();
  fake.deliver({0x01, 0x03});
  fake.readCode = 0x205;
  fake.deliver({});
  EXPECT_EQ(port().rxLength, 0);
  EXPECT_EQ(g_trace.back().title, "Response Error 205");
  EXPECT_EQ(g_trace.back().bytes, (Bytes{0x01, 0x03}));
  fake.readCode = 0;
  answer({0x01, 0x03, 0x02, 0x00, 0x07});
  EXPECT_EQ(traced.error, 0);
}

TEST_F(Cycle, ShortWriteEndsWithError10) {
  driverInfo().retries = 0;
  fake.writeShortBy = 1;
  CommandRecord& r = readOne();
  answer({0x01, 0x03, 0x02, 0x00, 0x01});  // ignored: the frame did not go out whole
  EXPECT_EQ(r.busy, 1);
  fake.advance(1000);
  EXPECT_EQ(r.error, err::kShortWrite);
  EXPECT_EQ(r.status, 0x4015);
}

TEST_F(Cycle, ProbeExceptionsTwoAndThreeKeepTheUnitOnline) {
  const struct {
    std::uint8_t code;
    std::int32_t error;
    bool online;
  } cases[] = {{2, 0, true}, {3, 0, true}, {4, 260, false}, {1, 257, false}};
  for (const auto& c : cases) {
    CommandRecord& probe = openUnitRecord("1");
    answer({0x01, 0x82, c.code});
    EXPECT_EQ(probe.busy, 0);
    EXPECT_EQ(probe.error, c.error) << int(c.code);
    EXPECT_EQ((unitTable[0].flags & 1u) != 0, c.online) << int(c.code);
  }
}

TEST_F(Cycle, ProbeTimeoutPutsTheUnitOffline) {
  CommandRecord& probe = request(17, unit, 0, 0, 0, 0, nullptr);
  run(probe);
  fake.advance(2000);
  EXPECT_EQ(probe.error, err::kTimeout);
  EXPECT_EQ(unitTable[0].flags & 1u, 0u);
}

TEST_F(Cycle, WriteCompletesOnItsEcho) {
  std::uint16_t v = 0x1234;
  CommandRecord& w = request(5, unit, 3, 3, 1, 1, &v);
  run(w);
  answer({0x01, 0x06, 0x00, 0x00, 0x00, 0x00});  // content differs from the request
  EXPECT_EQ(w.busy, 0);
  EXPECT_EQ(w.error, 0);
}

TEST_F(Cycle, SendDelayArmsTheSendTimer) {
  driverInfo().sendDelay = 25;
  readOne();
  EXPECT_EQ(port().phase, 1);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(24);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  EXPECT_EQ(port().phase, 2);
}

TEST_F(Cycle, RequestsQueueBehindTheOneInFlight) {
  CommandRecord& a = readOne(0);
  CommandRecord& b = readOne(500);
  EXPECT_EQ(fake.takeFrames().size(), 1u);
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_EQ(a.busy, 0);
  EXPECT_EQ(b.busy, 1);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x01, 0xF4, 0x00, 0x01})});
  answer({0x01, 0x03, 0x02, 0x00, 0x02});
  EXPECT_EQ(valueOf(1), 2);
  EXPECT_EQ(completions(), (std::vector<CommandRecord*>{&a, &b}));
}

TEST_F(Cycle, PackedReadsLeftByAFailedFrameAreFramedAgainOnTheirOwn) {
  driverInfo().sendDelay = 10;
  CommandRecord& a = readOne(0);
  CommandRecord& b = readOne(40);
  CommandRecord& c = readOne(80);
  CommandRecord& later = readOne(1000);
  driverInfo().sendDelay = 0;
  fake.advance(10);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x51})});
  answer({0x01, 0x83, 0x04});  // the unit fails the packed frame
  int failed = 0;
  for (CommandRecord* r : {&a, &b, &c}) failed += r->busy == 0 && r->error == 260;
  EXPECT_EQ(failed, 1);
  // The two others go out one at a time, each decoded from its own frame, before `later`.
  for (int i = 0; i < 2; ++i) {
    auto frames = fake.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames[0];
    const int start = f[2] << 8 | f[3];
    EXPECT_TRUE(start == 0 || start == 40 || start == 80) << start;
    EXPECT_EQ(f[5], 1);
    answer({0x01, 0x03, 0x02, 0x00, static_cast<std::uint8_t>(start + 1)});
  }
  int good = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    CommandRecord* r = (i == 0 ? &a : i == 1 ? &b : &c);
    EXPECT_EQ(r->busy, 0);
    if (r->error == 0) {
      ++good;
      EXPECT_EQ(valueOf(i), static_cast<std::uint16_t>(r->address + 1));
    }
  }
  EXPECT_EQ(good, 2);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01})});
  answer({0x01, 0x03, 0x02, 0x00, 0x03});
  EXPECT_EQ(later.error, 0);
  EXPECT_EQ(valueOf(3), 3);
}

TEST_F(Cycle, CancelOfTheRecordInFlightLeavesTheAnswerUnclaimed) {
  CommandRecord& r = readOne();
  r.command = 7;
  run(r);
  EXPECT_EQ(r.error, 0);
  // Both queues are empty, but the answer is awaited: it is read and claimed by no one, and the
  // channel is idle again at once (it does not wait for the time-out).
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_EQ(counter(kUnclaimedResponses), 1u);
  EXPECT_TRUE(fake.input.empty());
  EXPECT_EQ(port().phase, 0);
  EXPECT_EQ(fake.armedTimers(), 0);
  // With another request queued behind, the answer is read and claimed by no one as well.
  CommandRecord& a = readOne(0);
  CommandRecord& b = readOne(500);
  a.command = 7;
  run(a);
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_EQ(counter(kUnclaimedResponses), 2u);
  EXPECT_EQ(b.busy, 1);
  answer({0x01, 0x03, 0x02, 0x00, 0x02});
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(valueOf(2), 2);
}

TEST_F(Cycle, BytesArrivingWhileNoAnswerIsAwaitedAreDropped) {
  driverInfo().sendDelay = 10;
  CommandRecord& r = readOne();
  fake.deliver(withCrc({0x01, 0x03, 0x02, 0x77, 0x77}));  // a late answer to something old
  EXPECT_TRUE(fake.input.empty());
  EXPECT_EQ(r.busy, 1);
  fake.advance(68);  // the line must first be silent for 69 ms
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  answer({0x01, 0x03, 0x02, 0x00, 0x05});
  EXPECT_EQ(valueOf(0), 5);
}

TEST_F(Cycle, TransferActiveHoldsTheCycleAndItsEndResumes) {
  CommandRecord& inFlight = readOne(0);
  fake.takeFrames();
  setTransferActive(true);
  CommandRecord& queued = readOne(100);
  fake.advance(5000);                      // the time-out does nothing while the channel is lent
  answer({0x01, 0x03, 0x02, 0x00, 0x01});  // nor does a receive
  EXPECT_EQ(inFlight.busy, 1);
  EXPECT_EQ(counter(kResponseTimeouts), 0u);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.input.clear();
  setTransferActive(false);
  // After the quiet that answers to the transfer's frames may need (three time-outs and the
  // silence), the frame in flight is sent again with its retransmissions, then the queued
  // request.
  fake.advance(3068);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_EQ(inFlight.error, 0);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x01})});
  answer({0x01, 0x03, 0x02, 0x00, 0x02});
  EXPECT_EQ(queued.error, 0);
  EXPECT_EQ(port().phase, 0);
}

TEST_F(Cycle, TransferActiveDuringASendDelayResumesTheSend) {
  driverInfo().sendDelay = 10;
  setTransferActive(true);
  CommandRecord& r = readOne();
  fake.advance(100);
  EXPECT_TRUE(fake.takeFrames().empty());
  setTransferActive(false);
  fake.advance(3069);  // the quiet after the transfer
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{kReadFrame});
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_EQ(r.error, 0);
}

// A step of another channel that runs after TransferActive is cleared but before that channel's
// resumption (here: from a CompletionFunction of the first channel's resumption) leaves one
// resumption only: the frame in flight on the second channel goes out once, not twice.
std::function<void()> g_inResumptionWindow;
void ZELK_CDECL runInWindow(CommandRecord*) {
  if (g_inResumptionWindow) g_inResumptionWindow();
}

TEST_F(Cycle, StepsAfterATransferAndTheResumptionSendTheFrameInFlightOnce) {
  for (bool timerFiredDuringTransfer : {false, true}) {
    SCOPED_TRACE(timerFiredDuringTransfer);
    // A second channel with a unit probe in flight.
    auto second = std::make_unique<PortState>();
    std::vector<UnitRecord> secondUnits(kUnits);
    PortOpenBlock block{};
    block.unitCapacity = kUnits;
    block.portState = second.get();
    block.unitTable = secondUnits.data();
    std::strncpy(block.portName, "COM2", sizeof block.portName - 1);
    CommandRecord open = record(1, -1);
    open.data = &block;
    run(open);
    ASSERT_EQ(open.error, 0);
    UnitOpenBlock unitOpen{};
    unitOpen.addressText = "2";
    unitOpen.optionText = "";
    CommandRecord probe = record(3, open.channel);
    probe.data = &unitOpen;
    run(probe);
    const Bytes probeFrame = withCrc({0x02, 0x02, 0x00, 0x00, 0x00, 0x10});
    ASSERT_EQ(fake.takeFrames(), std::vector<Bytes>{probeFrame});

    setTransferActive(true);
    if (timerFiredDuringTransfer) fake.advance(1000);  // held: nothing is sent
    std::uint16_t v = 0;
    CommandRecord& bad = request(4, unit, 5, 0, 1, 1, &v);  // fails when its frame is built
    bad.completion = runInWindow;
    run(bad);
    EXPECT_TRUE(fake.takeFrames().empty());
    // The first channel frames the bad request when the quiet after the transfer ends, on the
    // millisecond the second channel's quiet ends too; its completion polls the second channel.
    g_inResumptionWindow = [&] {
      CommandRecord poll = record(8, open.channel);
      run(poll);
    };
    setTransferActive(false);
    EXPECT_TRUE(fake.takeFrames().empty());
    // Held, the second channel resends after the quiet; not held, its own ResponseTimer
    // retransmits.
    fake.advance(timerFiredDuringTransfer ? 3069 : 1000);
    EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{probeFrame});
    EXPECT_EQ(probe.busy, 1);
    fake.advance(3069);
    g_inResumptionWindow = nullptr;
    EXPECT_EQ(bad.error, err::kBadSpace);
    CommandRecord close = record(12, open.channel);
    run(close);
  }
}

TEST_F(Cycle, TraceModes) {
  const struct {
    std::uint8_t mode;
    bool failing;
    std::vector<std::string> titles;
  } cases[] = {
      {0, false, {"Request", "Response"}},
      {1, false, {}},
      {2, false, {}},
      {0, true, {"Request", "Response 104"}},
      {1, true, {"RRequest", "Response 104"}},
      {2, true, {"RRequest", "Response 104"}},
  };
  for (const auto& c : cases) {
    setTrace(2);  // a good exchange first: the request trace also follows the last failure
    readOne();
    answer({0x01, 0x03, 0x02, 0x00, 0x01});
    setTrace(c.mode);
    g_trace.clear();
    readOne();
    answer(c.failing ? Bytes{0x01, 0x83, 0x04} : Bytes{0x01, 0x03, 0x02, 0x00, 0x01});
    std::vector<std::string> titles;
    for (const TraceLine& l : g_trace) titles.push_back(l.title);
    EXPECT_EQ(titles, c.titles) << int(c.mode) << " " << c.failing;
  }
  // After a failure the next request is traced whatever the mode.
  setTrace(2);
  readOne();
  answer({0x01, 0x83, 0x04});
  g_trace.clear();
  readOne();
  ASSERT_FALSE(g_trace.empty());
  EXPECT_EQ(g_trace[0].title, "Request");
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  setTrace(1);
  g_trace.clear();
  std::uint16_t v = 1;
  CommandRecord& w = request(5, unit, 3, 0, 1, 1, &v);
  run(w);
  answer({0x01, 0x06, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(g_trace.size(), 3u);  // writes are traced in mode 1
  EXPECT_EQ(g_trace[0].title, "Request");
  EXPECT_EQ(g_trace[1].title, "RRequest");
  EXPECT_EQ(g_trace[2].title, "Response");
  EXPECT_EQ(g_trace[2].bytes, withCrc({0x01, 0x06, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(Cycle, PolledReceiveThroughCommand8) {
  driverInfo().pollReceive = 1;
  CommandRecord close = record(12);
  run(close);
  const int notifies = fake.notifyCalls;
  ASSERT_EQ(openChannel(), 0);
  EXPECT_EQ(fake.notifyCalls, notifies);  // no receive handler registered
  EXPECT_EQ(fake.receiveHandler, nullptr);
  unitTable[0].flags = 1;  // unit 1 as the earlier probe left it
  unitTable[0].unitAddress[0] = 1;
  CommandRecord& r = readOne();
  const Bytes response = withCrc({0x01, 0x03, 0x02, 0x00, 0x04});
  fake.input.insert(fake.input.end(), response.begin(), response.end());
  CommandRecord poll = record(8);
  run(poll);
  EXPECT_EQ(poll.busy, 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(valueOf(0), 4);
  EXPECT_EQ(counter(kReceiveNotifications), 0u);
}

}  // namespace
}  // namespace zelk::test
