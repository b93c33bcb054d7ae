// The alarm upload and the acknowledgement through the delivered chain.
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "expected_history.h"
#include "rtu_sim/alert_stack.h"

namespace chain_test {
namespace {

using AlarmChain = ChainTest;

TEST_F(AlarmChain, AlarmFileHoldsEveryStoredAlertAndProgressUsesTheAlarmFunction) {
  Configure(R"(
[alerts 1]
alert = format=1 status=0x80 attribute=0x0A text="PUMP1   ..01/03/24 10:11:12 ALARM"
alert = format=0 status=0x40 attribute=3 text="VALVE2  ..01/03/24 10:12:00 Closed"
)");
  const iohost::TransferOutcome outcome = Run(iohost::TransferKind::kAlarms);
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.path, dir_->file("Zelk_Alarm.txt"));
  EXPECT_EQ(outcome.lines, 2u);
  EXPECT_EQ(zelkmb_test::ReadFile(outcome.path),
            "    0 | 0A | 1 | 0 | PUMP1   ..01/03/24 10:11:12 ALARM \r\n"
            "    1 | 03 | 0 | 1 | VALVE2  ..01/03/24 10:12:00 Closed \r\n");
  const std::vector<ProgressCall> calls = ProgressCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), (ProgressCall{2, 0, 1}));
  EXPECT_EQ(calls.back(), (ProgressCall{2, 0, 0}));
  // The first and last calls open and close the progress display. Those between must count up by
  // one: if calls[1] shows 1, calls[2] must show 2.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i], (ProgressCall{2, calls[1].count + static_cast<std::int32_t>(i) - 1, 1}));
  }
}

TEST_F(AlarmChain, AcknowledgementIsOneWriteOfRegister0x5618ThatTheRtuRecords) {
  Configure(std::string(zelkmb_test::kHistoryConfig) + "[alerts 1]\nalert = text=\"A\"\n");
  // Empties the frame log, so that the single frame expected below can only come from the
  // acknowledgement.
  TakeFrames();
  const iohost::TransferOutcome outcome = Run(iohost::TransferKind::kAcknowledge);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.messages, std::vector<std::string>());
  const std::vector<Frame> frames = TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  // Station 1, function 6 (write single register), register 0x5618, value 0x0081, then the CRC
  // with its low byte first.
  EXPECT_EQ(frames[0].bytes, (Bytes{0x01, 0x06, 0x56, 0x18, 0x00, 0x81, 0xD8, 0x25}));
  EXPECT_EQ(rtusim::alarmAcknowledgements(model_, 1), 1u);
  EXPECT_TRUE(ProgressCalls().empty()) << "the acknowledgement shows no progress";
  // Its reads stay counted: the next history transfer's first read is shown as the third.
  ASSERT_EQ(Run(iohost::TransferKind::kHistory, 3).status, 0);
  const std::vector<ProgressCall> calls = ProgressCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], (ProgressCall{1, 3, 1}));
}

}  // namespace
}  // namespace chain_test
