// What the engine asks of a lent channel, and overlapped completion.
#include <gtest/gtest.h>

#include "engine/request_engine.h"
#include "engine_fixture.h"
#include "platform/last_error.h"

namespace engine_test {
namespace {

// Cases that use the lent_ channel's counters or replace its function table, so the suite is
// instantiated for Kind::kLent alone.
class LentOnly : public EngineTest {};

TEST_P(LentOnly, EachAttemptPurgesWritesOnceAndReadsTwice) {
  // Two silent attempts stay within the default allowance of six, so the third is answered and the
  // call succeeds.
  Inject("silence", 2);
  ASSERT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x02}, true).result, 1);
  EXPECT_EQ(lent_->purges(), 3);
  EXPECT_EQ(lent_->writes(), 3);
  // The answer for two registers is 9 bytes: 3 of header, 4 of data, 2 check bytes. The answered
  // attempt reads 5 and then the other 4, while a silent attempt ends at its first read.
  EXPECT_EQ(lent_->reads(), 2 + 1 + 1) << "two silent first reads, then 5 bytes and the rest";
  EXPECT_EQ(lent_->statusQueries(), 3 + 2) << "before each attempt and after each failed read";
}

TEST_P(LentOnly, OptionalSlotsMayBeNull) {
  AlternateCommApiSet set = lent_->apiSet(false, false);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  model_.setCarrier(false);
  // No modem status slot: the carrier counts as present.
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x02}, true).result, 1);
  EXPECT_EQ(lent_->purges(), 0);
}

// A modem status slot that always fails, in the slot's own calling convention.
OrvanBool ORVAN_API FailingModemStatus(ComHandle, uint32_t*) {
  return 0;
}

TEST_P(LentOnly, AFailedModemStatusCountsAsCarrierPresent) {
  AlternateCommApiSet set = lent_->apiSet();
  set.pfnGetCommModemStatus = FailingModemStatus;
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  // The carrier really is down in the model, so a status query that worked would end this call
  // with ORVAN_E_DISCONNECTED.
  model_.setCarrier(false);
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x02}, true).result, 1);
}

TEST_P(LentOnly, APendingOperationThatNeverEndsIsGivenUpAfterFiveSeconds) {
  ASSERT_EQ(OrvanSetOverlappedFile(handle_), 1);
  lent_->setOverlappedMode(rtusim::LentChannel::OverlappedMode::kNever);
  // A single attempt keeps the elapsed time below exact; each further one would add its own waits.
  OrvanSetNumberOfRetries(1);
  const std::uint32_t start = clock_.tickCount();
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x02});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, ORVAN_E_COMM);
  // The write and the first read each waited the full bound.
  EXPECT_EQ(clock_.tickCount() - start, 2 * orvan::kOverlappedWaitMs);
  EXPECT_EQ(CountInLog("Overlapped operation not cancelled !!!"), 2);
  int debugLines = 0;
  for (const std::string& line : ui_.debugLines()) {
    if (line == "Overlapped operation not cancelled !!!") ++debugLines;
  }
  EXPECT_EQ(debugLines, 2);
  // The registration outlives the abandoned operations, so there is still one to remove here.
  EXPECT_EQ(OrvanCloseOverlappedFile(handle_), 1);
}

#if defined(_WIN32)
// GetOverlappedResult of the system reads the record the channel completed.
TEST_P(LentOnly, APendingOperationThatEndsGivesItsBytes) {
  ASSERT_EQ(OrvanSetOverlappedFile(handle_), 1);
  lent_->setOverlappedMode(rtusim::LentChannel::OverlappedMode::kPending);
  Reply r = Call({1, 0x03, 0x00, 0x00, 0x00, 0x02});
  EXPECT_EQ(r.result, 1) << std::hex << r.error;
  EXPECT_EQ(r.length, 9u);
  // One request on the wire shows that a pending operation is waited for, not counted as a failed
  // attempt and repeated.
  EXPECT_EQ(Sent(), 1u);
  EXPECT_EQ(OrvanCloseOverlappedFile(handle_), 1);
}
#endif

INSTANTIATE_TEST_SUITE_P(Lent, LentOnly, ::testing::Values(Kind::kLent), KindName);

class SerialOnly : public EngineTest {};

TEST_P(SerialOnly, AnOverlappedPortWorksThroughItsRecord) {
  ASSERT_EQ(OrvanSetOverlappedFile(handle_), 1);
  Reply r = Call({1, 0x04, 0x00, 0x00, 0x00, 0x03});
  EXPECT_EQ(r.result, 1) << std::hex << r.error;
  // Three registers give 3 + 6 + 2 = 11 bytes.
  EXPECT_EQ(r.length, 11u);
  EXPECT_EQ(OrvanCloseCom(handle_), 1);
  EXPECT_EQ(OrvanCloseOverlappedFile(handle_), 0) << "closing the port removed the registration";
  handle_ = ORVAN_INVALID_HANDLE;
}

TEST_P(SerialOnly, TheRtuAnswersOnlyAtItsSpeed) {
  // The -1 leaves parity unchecked: the even-parity port opened below is answered until 0 is
  // required instead.
  model_.setRequiredLine(19200, -1);
  OrvanSetNumberOfRetries(2);
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).error, ORVAN_E_COMM);
  // Both allowed attempts reached the RTU at the wrong speed, one garbled frame each.
  EXPECT_EQ(model_.garbledFrames(), 2u);
  ASSERT_EQ(OrvanCloseCom(handle_), 1);
  handle_ = OrvanOpenCom("ZELKSIMCOM7", 19200, 'E', 8, 1);
  ASSERT_NE(handle_, ORVAN_INVALID_HANDLE);
  // Reopening gives a new handle, so the time-out is set again.
  ASSERT_EQ(OrvanSetTimeout(handle_, 1000), 1);
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).result, 1);
  model_.setRequiredLine(19200, 0);
  EXPECT_EQ(Call({1, 0x03, 0x00, 0x00, 0x00, 0x01}).error, ORVAN_E_COMM) << "even parity refused";
  // 2 is the even parity asked for with 'E' when the port was reopened.
  EXPECT_EQ(port_->lastState().parity, 2);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialOnly, ::testing::Values(Kind::kSerial), KindName);

}  // namespace
}  // namespace engine_test
