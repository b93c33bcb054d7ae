// Frames on the line that are not the answer to the frame in flight: noise, another slave's
// answer, a damaged copy, a byte count that does not fit, answers that come late, on the virtual
// clock. Three tags of one shape are polled in turn; no read may complete with status 0 holding
// another tag's values or values older than its request.
#include <cstring>
#include <string>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "exchange_cycle.h"
#include "statistics.h"

namespace zelk::test {
namespace {

constexpr std::uint32_t kTimeout = 1000;
constexpr int kTags = 3;
constexpr std::int32_t kTagSpacing = 100;  // registers between two tags: never packed together

// How the slave treats a frame that is hit by the fault.
enum class Fault {
  kNone,
  kNoiseWithSlaveAddressFirst,  // noise that starts with our slave address, then the answer
  kOtherSlaveFirst,             // slave 2's answer of the same shape, then ours
  kBrokenCopyFirst,             // a copy with a bad CRC, then the answer
  kTwoBytesTooLong,             // a byte count 2 too large, good CRC, and nothing else
  kLate,                        // the answer only, `lateBy` ms after the frame
  kChain,                       // a broken copy at once, the answer 1.2 time-outs late
};

// A slave that answers each read of 2 registers with (tag number, serial number of the frame it
// answers), so a value tells which request it belongs to. Its line is first in, first out.
class WrongAnswers : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    unit = openChannelWithUnit();
    driverInfo().packGap = 0;
    driverInfo().responseTimeout = static_cast<std::int16_t>(kTimeout);
    driverInfo().retries = 1;
  }

  struct OnTheLine {
    std::uint64_t due;
    Bytes bytes;
  };

  Bytes answerTo(const Bytes& frame, std::uint8_t slave, int extraBytes) {
    const int tag = (frame[2] << 8 | frame[3]) / kTagSpacing;
    const std::uint16_t values[2] = {static_cast<std::uint16_t>(tag + 1),
                                     static_cast<std::uint16_t>(serial)};
    Bytes pdu = {slave, frame[1], static_cast<std::uint8_t>(4 + extraBytes)};
    for (std::uint16_t v : values) {
      pdu.insert(pdu.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    pdu.insert(pdu.end(), static_cast<std::size_t>(extraBytes), 0x5A);
    return withCrc(pdu);
  }
  void put(std::uint64_t after, Bytes bytes) {
    std::uint64_t due = fake.now + after;
    if (!line.empty() && line.back().due >= due) due = line.back().due + 1;
    line.push_back({due, std::move(bytes)});
  }
  // Puts the slave's answer (and the fault) to every frame sent since the last call on the line.
  void answerFrames() {
    for (const Bytes& f : fake.takeFrames()) {
      ++serial;
      const bool hit = fault != Fault::kNone && serial % 4 == 1;
      const Bytes genuine = answerTo(f, 0x01, 0);
      if (!hit) {
        put(10, genuine);
        continue;
      }
      Bytes broken = genuine;
      broken.back() ^= 0xFF;
      switch (fault) {
        case Fault::kNoiseWithSlaveAddressFirst:  // as long as an exception answer
          put(5, {0x01, 0x83, 0x5A, 0xA5, 0x3C});
          put(40, genuine);
          break;
        case Fault::kOtherSlaveFirst:
          put(5, answerTo(f, 0x02, 0));
          put(40, genuine);
          break;
        case Fault::kBrokenCopyFirst:
          put(5, broken);
          put(40, genuine);
          break;
        case Fault::kTwoBytesTooLong:
          put(10, answerTo(f, 0x01, 2));
          break;
        case Fault::kLate:
          put(lateBy, genuine);
          break;
        case Fault::kChain:
          put(5, broken);
          put(kTimeout * 12 / 10, genuine);
          break;
        case Fault::kNone:
          break;
      }
    }
  }
  void deliverDueAnswers() {
    while (!line.empty() && line.front().due <= fake.now) {
      const Bytes bytes = line.front().bytes;
      line.erase(line.begin());
      fake.deliver(bytes);
      answerFrames();
    }
  }

  struct Poll {
    CommandRecord* record = nullptr;
    std::uint16_t values[2] = {};
    std::uint32_t oldestSerial = 0;  // the answer must be to a frame sent after the request
  };
  void queue(Poll& p) {
    p.values[0] = p.values[1] = 0;
    p.oldestSerial = serial + 1;
    run(*p.record);
    answerFrames();
  }
  // Polls the tags for `ms` of virtual time; each completed read is checked and queued again.
  void queueAll() {
    for (int t = 0; t < kTags; ++t) {
      polls[t].record = &request(4, unit, 3, t * kTagSpacing, 2, 1, polls[t].values);
      queue(polls[t]);
    }
  }
  void scan(std::uint32_t ms, bool queueFirst = true) {
    if (queueFirst) queueAll();
    for (std::uint32_t t = 0; t < ms; ++t) {
      fake.advance(1);
      answerFrames();
      deliverDueAnswers();
      for (int k = 0; k < kTags; ++k) {
        Poll& p = polls[k];
        if (p.record->busy != 0) continue;
        if (p.record->error == 0) {
          ++good;
          if (p.values[0] != k + 1 || p.values[1] < p.oldestSerial) ++wrong;
        } else {
          ++failed;
        }
        queue(p);
      }
    }
  }

  std::int16_t unit = 0;
  Fault fault = Fault::kNone;
  std::uint64_t lateBy = 0;
  std::uint32_t serial = 0;
  std::vector<OnTheLine> line;
  Poll polls[kTags];
  int good = 0, wrong = 0, failed = 0;
};

struct Case {
  const char* name;
  Fault fault;
  std::uint64_t lateBy;
};

class WrongAnswerCases : public WrongAnswers, public ::testing::WithParamInterface<Case> {};

TEST_P(WrongAnswerCases, NoTagReportsAnotherOrAnOlderValueAsGood) {
  fault = GetParam().fault;
  lateBy = GetParam().lateBy;
  scan(60 * kTimeout);
  EXPECT_EQ(wrong, 0) << good << " good, " << failed << " failed";
  EXPECT_GT(good, 25) << failed << " failed";  // the line still carries data
  if (fault == Fault::kNone) {
    EXPECT_EQ(failed, 0);
  } else if (fault != Fault::kLate || lateBy > kTimeout) {
    EXPECT_GT(failed + counter(kRetransmissions), 0u) << "the fault was seen";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongAnswerCases,
    ::testing::Values(Case{"clean", Fault::kNone, 0},
                      Case{"noise_with_slave_address_first", Fault::kNoiseWithSlaveAddressFirst, 0},
                      Case{"other_slave_first", Fault::kOtherSlaveFirst, 0},
                      Case{"broken_copy_first", Fault::kBrokenCopyFirst, 0},
                      Case{"two_bytes_too_long", Fault::kTwoBytesTooLong, 0},
                      Case{"late_0_9", Fault::kLate, kTimeout * 9 / 10},
                      Case{"late_1_0", Fault::kLate, kTimeout},
                      Case{"late_1_1", Fault::kLate, kTimeout * 11 / 10},
                      Case{"late_2_0", Fault::kLate, 2 * kTimeout},
                      Case{"late_2_1", Fault::kLate, kTimeout * 21 / 10},
                      Case{"late_3_0", Fault::kLate, 3 * kTimeout},
                      Case{"chain", Fault::kChain, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A clean line pays nothing for the checks: every exchange takes the slave's 10 ms.
TEST_F(WrongAnswers, ACleanLineKeepsItsPace) {
  scan(10 * kTimeout);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GE(good, 900);
}

// The cost of one fault: a frame answered by a broken copy is followed by the quiet (three
// time-outs after its transmission, then 69 ms of silence) before the next frame goes out.
TEST_F(WrongAnswers, AFaultedExchangeCostsTheQuietThenTheNextFrameGoes) {
  std::uint16_t v[2] = {};
  CommandRecord& a = request(4, unit, 3, 0, 2, 1, v);
  CommandRecord& b = request(4, unit, 3, kTagSpacing, 2, 1, v);
  run(a);
  run(b);
  ASSERT_EQ(fake.takeFrames().size(), 1u);
  fake.advance(5);
  fake.deliver({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00});  // CRC wrong
  EXPECT_EQ(a.error, err::kBadCrc);
  fake.advance(10);
  fake.deliver(withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}));  // the genuine answer
  EXPECT_EQ(b.busy, 1);
  fake.advance(3000 + 69 - 15 - 1);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames().size(), 1u);
  // A byte that arrives during the quiet starts the silence again.
  CommandRecord& c = request(4, unit, 3, 2 * kTagSpacing, 2, 1, v);
  run(c);
  fake.advance(kTimeout);  // b's retransmission
  fake.advance(kTimeout);  // b: both transmissions unanswered
  EXPECT_EQ(b.error, err::kTimeout);
  EXPECT_EQ(fake.takeFrames().size(), 1u);
  fake.advance(2031);  // the quiet would end 38 ms later
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.deliver({0x01});
  fake.advance(68);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames().size(), 1u);  // c
  EXPECT_EQ(c.busy, 1);
}

// A transfer's last frame is answered late, after the transfer: the bridge wrote it while the
// channel was held, the transfer purged the port after its write pause (300 ms) and ended, and
// three tags queued meanwhile are polled. Its answer carries tag 1's first register and serial 0,
// so taking it for any tag's answer would show.
TEST_F(WrongAnswers, ALateAnswerToATransfersLastFrameIsNoTagsValue) {
  for (std::uint64_t delay : {299u, 300u, 301u, 1000u, 2000u, 2999u, 3000u}) {
    SCOPED_TRACE(delay);
    setTransferActive(true);
    queueAll();
    const Bytes transferFrame = withCrc({0x01, 0x03, 0x01, 0x2C, 0x00, 0x02});
    fake.api().portWrite(port().portHandle, transferFrame.data(),
                         static_cast<std::int16_t>(transferFrame.size()));
    noteLentTransmission(port());  // as the bridge's write does
    fake.takeFrames();
    line.push_back({fake.now + delay, withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00})});
    for (int t = 0; t < 300; ++t) {  // the write pause
      fake.advance(1);
      deliverDueAnswers();
    }
    fake.input.clear();  // the transfer's purge
    setTransferActive(false);
    good = wrong = failed = 0;
    scan(20 * kTimeout, false);
    EXPECT_EQ(wrong, 0) << good << " good, " << failed << " failed";
    EXPECT_GT(good, 100);
    CommandRecord flush = record(11);
    run(flush);
    line.clear();
    fake.advance(10 * kTimeout);
  }
}

// The guard is a setting: LateAnswerGuard 0 leaves only the silence after the exchange's end.
TEST_F(WrongAnswers, LateAnswerGuardZeroLeavesTheSilenceOnly) {
  fake.iniNumbers["LateAnswerGuard"] = 0;
  fake.iniNumbers["LineSpeed"] = 19200;
  CommandRecord close = record(12);
  run(close);
  unit = openChannelWithUnit();
  std::uint16_t v[2] = {};
  CommandRecord& a = request(4, unit, 3, 0, 2, 1, v);
  CommandRecord& b = request(4, unit, 3, kTagSpacing, 2, 1, v);
  run(a);
  run(b);
  fake.takeFrames();
  fake.deliver({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00});  // CRC wrong
  EXPECT_EQ(a.error, err::kBadCrc);
  // 16 characters at 19200 bit/s (10 ms) and 50 ms.
  fake.advance(59);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames().size(), 1u);
}

}  // namespace
}  // namespace zelk::test
