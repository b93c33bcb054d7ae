// Answers and timer expiries that come late, on the virtual clock: an answer that arrives after
// its time-out, and an expiry of the ResponseTimer that the host delivers after the timer was
// disarmed and armed again. Neither may give a request the value of another with status 0.
#include <cstring>
#include <string>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "statistics.h"

namespace zelk::test {
namespace {

// Register values of the unit: two tags polled in turn.
constexpr std::int32_t kRegA = 0, kRegB = 100;
constexpr std::uint16_t kValueA = 1111, kValueB = 2222;
constexpr std::uint32_t kTimeout = 1000;

std::uint16_t registerValue(int reg) {
  return reg == kRegA ? kValueA : reg == kRegB ? kValueB : static_cast<std::uint16_t>(reg);
}

// A unit that answers every read frame `delay` ms after it went out.
class LateAnswers : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(openChannel(), 0);
    unit = openOnlineUnit("1");
    fake.takeFrames();
    driverInfo().packGap = 0;  // the two tags travel in frames of their own
    driverInfo().responseTimeout = static_cast<std::int16_t>(kTimeout);
  }

  struct OnTheLine {
    std::uint64_t due;
    Bytes bytes;
  };

  // Puts an answer to every frame sent since the last call on the line.
  void answerFramesLater() {
    for (const Bytes& f : fake.takeFrames()) {
      const int start = f[2] << 8 | f[3];
      const int quantity = f[4] << 8 | f[5];
      Bytes pdu = {f[0], f[1], static_cast<std::uint8_t>(2 * quantity)};
      for (int i = 0; i < quantity; ++i) {
        const std::uint16_t v = registerValue(start + i);
        pdu.insert(pdu.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
      }
      line.push_back({fake.now + delay, withCrc(pdu)});
    }
  }
  void deliverDueAnswers() {
    while (!line.empty() && line.front().due <= fake.now) {
      const Bytes bytes = line.front().bytes;
      line.erase(line.begin());
      fake.deliver(bytes);
      answerFramesLater();
    }
  }
  // One millisecond: the timers due now and the answers due now, in the order asked for.
  void tick() {
    if (answersFirst) {
      fake.clock.advance(1);
      fake.now += 1;
      deliverDueAnswers();
      fake.advance(0);
    } else {
      fake.advance(1);
      answerFramesLater();
      deliverDueAnswers();
    }
    answerFramesLater();
  }

  struct Poll {
    CommandRecord* record;
    std::uint16_t value;
    std::int32_t reg;
  };
  // Polls both tags for `ms` of virtual time: each completed read is checked and queued again.
  void scan(std::uint32_t ms) {
    polls[0] = {&request(4, unit, 3, kRegA, 1, 1, nullptr), 0, kRegA};
    polls[1] = {&request(4, unit, 3, kRegB, 1, 1, nullptr), 0, kRegB};
    for (Poll& p : polls) {
      p.record->data = &p.value;
      run(*p.record);
    }
    answerFramesLater();
    for (std::uint32_t t = 0; t < ms; ++t) {
      tick();
      for (Poll& p : polls) {
        if (p.record->busy != 0) continue;
        if (p.record->error == 0) {
          ++good;
          if (p.value != registerValue(p.reg)) ++wrong;
        } else {
          ++failed;
        }
        p.value = 0;
        run(*p.record);
        answerFramesLater();
      }
    }
  }

  std::int16_t unit = 0;
  std::uint32_t delay = 0;
  bool answersFirst = false;
  std::vector<OnTheLine> line;
  Poll polls[2] = {};
  int good = 0, wrong = 0, failed = 0;
};

TEST_F(LateAnswers, AnswersAroundTheTimeoutNeverGiveAnotherRequestsValue) {
  const struct {
    std::uint32_t delay;
    std::int16_t retries;
    bool answersFirst;
    bool someGood;  // reads that succeed are expected
  } cases[] = {
      {kTimeout - 1, 0, false, true},     {kTimeout - 1, 1, false, true},
      {kTimeout, 0, false, false},        {kTimeout, 0, true, true},
      {kTimeout, 1, false, true},         {kTimeout, 1, true, true},
      {kTimeout + 1, 0, false, false},    {kTimeout + 1, 0, true, false},
      {kTimeout + 1, 1, false, true},     {kTimeout + 1, 1, true, true},
      {kTimeout + 1, 2, false, true},     {kTimeout + 100, 1, false, true},
      {2 * kTimeout - 1, 1, false, true},
  };
  for (const auto& c : cases) {
    const std::string name = "delay " + std::to_string(c.delay) + " retries " +
                             std::to_string(c.retries) + (c.answersFirst ? " answers first" : "");
    // A fresh channel and unit for each case.
    CommandRecord flush = record(11);
    run(flush);
    line.clear();
    fake.advance(10 * kTimeout);  // the quiet of the previous case runs out
    fake.takeFrames();
    fake.input.clear();
    unitTable[static_cast<std::size_t>(unit)].flags |= kUnitOnline;
    unitTable[static_cast<std::size_t>(unit)].errorCount = 0;
    driverInfo().retries = c.retries;
    delay = c.delay;
    answersFirst = c.answersFirst;
    good = wrong = failed = 0;
    scan(40 * kTimeout);
    EXPECT_EQ(wrong, 0) << name << ": " << good << " good, " << failed << " failed";
    if (c.someGood) {
      EXPECT_GT(good, 0) << name;
    }
  }
}

TEST_F(LateAnswers, AnswersJustInTimeAllSucceed) {
  driverInfo().retries = 1;
  delay = kTimeout - 1;
  scan(20 * kTimeout);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GE(good, 19);  // 20 s of 999 ms exchanges
  EXPECT_EQ(counter(kResponseTimeouts), 0u);
}

// The ResponseTimer of frame A expires, but the host calls the driver only after A's answer has
// completed A, B has gone out and the timer was armed for B: that expiry changes nothing.
TEST_F(LateAnswers, AStaleExpiryAfterTheReArmChangesNothing) {
  driverInfo().retries = 1;
  std::uint16_t a = 0, b = 0;
  CommandRecord& ra = request(4, unit, 3, kRegA, 1, 1, &a);
  CommandRecord& rb = request(4, unit, 3, kRegB, 1, 1, &b);
  run(ra);
  run(rb);
  ASSERT_EQ(fake.takeFrames().size(), 1u);
  fake.advance(kTimeout - 1);
  // The expiry is picked at the time-out; before its call, the answer comes.
  fake.clock.advance(1);
  fake.now += 1;
  answer({0x01, 0x03, 0x02, kValueA >> 8, kValueA & 0xFF});
  EXPECT_EQ(ra.busy, 0);
  EXPECT_EQ(a, kValueA);
  ASSERT_EQ(fake.takeFrames().size(), 1u);  // B went out and its time-out runs
  const FakeHost::Timer& timer = fake.timers.at(static_cast<std::size_t>(port().responseTimer));
  ASSERT_TRUE(timer.armed);
  const std::uint64_t due = timer.due;
  // The stale expiry arrives now.
  timer.handler(timer.channel);
  EXPECT_TRUE(fake.takeFrames().empty());  // B is not sent again
  EXPECT_EQ(counter(kResponseTimeouts), 0u);
  EXPECT_EQ(counter(kRetransmissions), 0u);
  EXPECT_TRUE(timer.armed);
  EXPECT_EQ(timer.due, due);  // B's time-out is unchanged
  EXPECT_EQ(rb.busy, 1);
  // B's own answer completes B; its real time-out then finds nothing to do.
  fake.advance(10);
  answer({0x01, 0x03, 0x02, kValueB >> 8, kValueB & 0xFF});
  EXPECT_EQ(rb.busy, 0);
  EXPECT_EQ(rb.error, 0);
  EXPECT_EQ(b, kValueB);
  fake.advance(2 * kTimeout);
  EXPECT_TRUE(fake.takeFrames().empty());
  EXPECT_EQ(counter(kResponseTimeouts), 0u);
}

// A stale expiry of the SendTimer does not shorten the send delay.
TEST_F(LateAnswers, AStaleSendTimerExpiryDoesNotSendEarly) {
  driverInfo().sendDelay = 50;
  std::uint16_t a = 0;
  CommandRecord& ra = request(4, unit, 3, kRegA, 1, 1, &a);
  run(ra);
  fake.advance(10);
  const FakeHost::Timer& timer = fake.timers.at(static_cast<std::size_t>(port().sendTimer));
  timer.handler(timer.channel);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(39);
  EXPECT_TRUE(fake.takeFrames().empty());
  fake.advance(1);
  EXPECT_EQ(fake.takeFrames().size(), 1u);
}

// Before every transmission and retransmission the port's input is discarded: bytes that came
// for an earlier frame are not read as the answer to this one.
TEST_F(LateAnswers, EveryTransmissionPurgesThePortFirst) {
  driverInfo().retries = 1;
  std::uint16_t a = 0;
  CommandRecord& ra = request(4, unit, 3, kRegA, 1, 1, &a);
  const Bytes stale = withCrc({0x01, 0x03, 0x02, kValueB >> 8, kValueB & 0xFF});
  fake.input.assign(stale.begin(), stale.end());  // an answer that came for an earlier frame
  const int purgesBefore = fake.purges;
  run(ra);
  EXPECT_EQ(fake.purges, purgesBefore + 1);
  EXPECT_TRUE(fake.input.empty());
  fake.advance(kTimeout);  // retransmission
  EXPECT_EQ(fake.purges, purgesBefore + 2);
  EXPECT_EQ(fake.takeFrames().size(), 2u);
  answer({0x01, 0x03, 0x02, kValueA >> 8, kValueA & 0xFF});
  EXPECT_EQ(ra.error, 0);
  EXPECT_EQ(a, kValueA);
}

TEST_F(LateAnswers, AFailedPurgeEndsTheExchangeWithError11) {
  driverInfo().retries = 1;
  fake.purgeResult = 1;
  std::uint16_t a = 0;
  CommandRecord& ra = request(4, unit, 3, kRegA, 1, 1, &a);
  run(ra);
  answer({0x01, 0x03, 0x02, kValueA >> 8, kValueA & 0xFF});  // not taken: the port was not clean
  EXPECT_EQ(ra.busy, 1);
  fake.advance(2 * kTimeout);
  EXPECT_EQ(ra.busy, 0);
  EXPECT_EQ(ra.error, err::kPurgeFailed);
  EXPECT_EQ(a, 0);
}

}  // namespace
}  // namespace zelk::test
