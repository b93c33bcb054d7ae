// Cancels that meet the exchange cycle: the host writes command 7 into a queued record and only
// then calls Driver with it, so a timer or receive notification may run the cycle in between.
// The cycle must leave such a record queued, unframed, undecoded and uncompleted, and the cancel
// that follows takes it out (DriverError 0, no completion).
#include <algorithm>
#include <cstring>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "frames.h"
#include "statistics.h"

namespace zelk::test {
namespace {

class CancelRace : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(openChannel(), 0);
    unit = openOnlineUnit("1");
    fake.takeFrames();
    std::memset(port().statistics.counters, 0, sizeof port().statistics.counters);
  }
  CommandRecord& read(std::int32_t address, std::uint16_t* value) {
    CommandRecord& r = request(4, unit, 3, address, 1, 1, value);
    run(r);
    return r;
  }
  // The host's first half of a cancel: the record now reads command 7.
  static void beginCancel(CommandRecord& r) { storeCommand(r, kCommandCancel); }
  // The second half: Driver with the record. It must be found in a queue and never completed.
  void endCancel(CommandRecord& r) {
    run(r);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(std::count(completions().begin(), completions().end(), &r), 0);
  }
  bool completed(CommandRecord& r) {
    return std::count(completions().begin(), completions().end(), &r) == 1;
  }

  std::int16_t unit = 0;
};

TEST_F(CancelRace, RecordInFlightIsNotCompletedByItsAnswer) {
  std::uint16_t a = 0, b = 0;
  CommandRecord& first = read(0, &a);
  CommandRecord& second = read(500, &b);
  fake.takeFrames();
  beginCancel(first);
  answer({0x01, 0x03, 0x02, 0x00, 0x11});
  EXPECT_EQ(first.busy, 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(counter(kUnclaimedResponses), 1u);
  // The cycle went on with the next request.
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x01, 0xF4, 0x00, 0x01})});
  endCancel(first);
  answer({0x01, 0x03, 0x02, 0x00, 0x22});
  EXPECT_TRUE(completed(second));
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(b, 0x22);
  EXPECT_EQ(port().phase, 0);
}

TEST_F(CancelRace, RecordInFlightIsNotCompletedByItsTimeOut) {
  std::uint16_t a = 0;
  CommandRecord& r = read(0, &a);
  beginCancel(r);
  fake.advance(1000);  // retransmission
  fake.advance(1000);  // out of retransmissions: DriverError 21 would complete it
  EXPECT_EQ(r.busy, 1);
  const std::int16_t errors = unitTable[unit].errorCount;  // packed: read it out first
  EXPECT_EQ(errors, 0);                                    // nobody claimed the outcome
  endCancel(r);
  fake.advance(2069);  // the quiet after the unanswered transmissions
  EXPECT_EQ(port().phase, 0);
}

TEST_F(CancelRace, PackedReadBeingCancelledLeavesTheOtherItsData) {
  for (int cancelled = 0; cancelled < 2; ++cancelled) {
    SCOPED_TRACE(cancelled);
    completions().clear();
    std::uint16_t head = 0, v[2] = {};
    CommandRecord& inFlight = read(100, &head);
    CommandRecord* packed[2] = {&read(10, &v[0]), &read(11, &v[1])};
    answer({0x01, 0x03, 0x02, 0x00, 0x01});
    ASSERT_TRUE(completed(inFlight));
    // One frame carries both reads.
    const std::vector<Bytes> frames = fake.takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), withCrc({0x01, 0x03, 0x00, 0x0A, 0x00, 0x02}));
    CommandRecord& gone = *packed[cancelled];
    CommandRecord& kept = *packed[1 - cancelled];
    beginCancel(gone);
    answer({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B});
    EXPECT_TRUE(completed(kept));
    EXPECT_EQ(kept.error, 0);
    EXPECT_EQ(v[1 - cancelled], 10 + (1 - cancelled));
    EXPECT_EQ(v[cancelled], 0);
    EXPECT_EQ(gone.busy, 1);
    EXPECT_EQ(counter(kUnclaimedResponses), 0u);
    endCancel(gone);
    EXPECT_EQ(port().phase, 0);
  }
}

TEST_F(CancelRace, PendingRecordsBeingCancelledAreNotSent) {
  std::uint16_t a = 0, b = 0, c = 0;
  std::uint16_t word = 0x1234;
  CommandRecord& inFlight = read(0, &a);
  CommandRecord& pendingRead = read(500, &b);
  CommandRecord& pendingWrite = request(5, unit, 3, 7, 1, 1, &word);
  run(pendingWrite);
  CommandRecord& last = read(900, &c);
  beginCancel(pendingRead);
  beginCancel(pendingWrite);
  fake.takeFrames();
  answer({0x01, 0x03, 0x02, 0x00, 0x01});
  EXPECT_TRUE(completed(inFlight));
  // Both cancelled records are passed over; the last read is sent.
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x03, 0x84, 0x00, 0x01})});
  endCancel(pendingWrite);
  answer({0x01, 0x03, 0x02, 0x00, 0x03});
  EXPECT_TRUE(completed(last));
  EXPECT_EQ(c, 3);
  endCancel(pendingRead);
  EXPECT_TRUE(fake.takeFrames().empty());
  EXPECT_EQ(port().phase, 0);
}

TEST_F(CancelRace, BitWriteBeingCancelledBetweenItsFramesSendsNoSecondFrame) {
  std::uint8_t bit = 1;
  CommandRecord& w = request(5, unit, 3, 80, 1, 0, &bit);
  w.unitBits = 1;
  run(w);
  EXPECT_EQ(fake.takeFrames(), std::vector<Bytes>{withCrc({0x01, 0x03, 0x00, 0x05, 0x00, 0x01})});
  EXPECT_EQ(loadCommand(w), kCommandBitWrite);
  beginCancel(w);
  answer({0x01, 0x03, 0x02, 0x12, 0x34});
  EXPECT_TRUE(fake.takeFrames().empty());
  EXPECT_EQ(w.busy, 1);
  endCancel(w);
  EXPECT_EQ(port().phase, 0);
}

TEST_F(CancelRace, FailedBitWriteBeingCancelledIsLeftToTheCancel) {
  std::uint8_t bits[3] = {0xFF, 0xFF, 0xFF};
  CommandRecord& w = request(5, unit, 3, 10, 20, 0, bits);  // registers 0 and 1
  w.unitBits = 1;
  run(w);
  fake.takeFrames();
  beginCancel(w);
  answer({0x01, 0x83, 0x02, 0xC0, 0xF1});  // an exception would complete it with 258
  EXPECT_EQ(w.busy, 1);
  endCancel(w);
}

TEST_F(CancelRace, CancelAfterTheCompletionWonFindsNoQueue) {
  std::uint16_t a = 0;
  CommandRecord& r = read(0, &a);
  answer({0x01, 0x03, 0x02, 0x00, 0x05});
  ASSERT_TRUE(completed(r));
  beginCancel(r);
  run(r);
  EXPECT_EQ(r.error, err::kNotQueued);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(std::count(completions().begin(), completions().end(), &r), 1);
}

}  // namespace
}  // namespace zelk::test
