// The three transfers through the RTU library's own code to the simulated RTU: the upload files
// hold exactly what the RTU holds, the acknowledgement's frame, and a silent RTU.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "acknowledgement.h"
#include "alarm_transfer.h"
#include "chain_fixture.h"
#include "expected_history.h"
#include "history_transfer.h"
#include "orvan.h"
#include "process_state.h"
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/faults.h"

namespace zelkmb_test {
namespace {

// Each test configures the simulated RTU, runs a transfer for channel 3 and station 1, then
// compares the return value, the file in the scratch directory and the recorded UI events. The
// relay's lists show which channel the traffic used, and the captured request frames show what
// reached the RTU. Refused and failed transfers are also checked for what they must leave alone,
// such as an earlier file. The fixture is shared under two names, one for history and one for
// alarms.
constexpr std::int32_t kChannel = 3;
constexpr std::int32_t kStation = 1;
using ChainHistory = ChainTest;
using ChainAlarms = ChainTest;

// The RTU answers `answered` requests, then none.
void SilentAfter(rtusim::RtuModel& model, int answered) {
  model.clearFaults();
  if (answered > 0) model.injectFault(rtusim::Fault{}, answered);
  rtusim::Fault silence;
  ASSERT_TRUE(rtusim::parseFault("silence", &silence));
  model.injectFault(silence, -1);
}

// A history upload of kind 1 that fails: the beep, #23, result 0 and `old` byte for byte.
void ExpectFailedUploadKeeping(ScratchDirectory& dir, UiRecorder& ui, const std::string& old) {
  EXPECT_EQ(zelkmb::TransferData(kChannel, kStation, 1), 0);
  ExpectFailureSignal(ui, "Data UpLoading Impossible. (#23) ");
  EXPECT_EQ(ReadFile(dir.file("Zelk_ChrDG.txt")), old);
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"Zelk_ChrDG.txt"});
}

TEST_F(ChainHistory, EachKindWritesExactlyWhatTheRtuHolds) {
  Configure(kHistoryConfig);
  struct Case {
    std::int32_t kind;
    const char* file;
    std::size_t lines;
  };
  const Case cases[] = {
      {1, "Zelk_ChrDG.txt", 15}, {2, "Zelk_ChrAN.txt", 10}, {3, "Zelk_ChrSP.txt", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(zelkmb::TransferData(kChannel, kStation, c.kind), 1);
    const std::string expected = ExpectedHistoryFile(c.kind);
    // Checks the expected text itself, so that a generator giving too few lines cannot make the
    // comparison below pass.
    EXPECT_EQ(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')),
              c.lines);
    EXPECT_EQ(ReadFile(dir_->file(c.file)), expected);
  }
  EXPECT_TRUE(ui_.events().empty());
  // The full listing also proves that no temporary or extra file stays behind.
  EXPECT_EQ(DirectoryNames(dir_->path()),
            (std::vector<std::string>{"Zelk_ChrAN.txt", "Zelk_ChrDG.txt", "Zelk_ChrSP.txt"}));
  // Every read and write went to the channel the bridge named, every purge to its handle.
  const std::vector<std::int32_t> channels = ChannelsAsked();
  ASSERT_FALSE(channels.empty());
  // The number of entries equal to 3 must match the size of the list, so one read or write on
  // another channel fails the test. The check for an empty list comes first because 0 would equal
  // 0.
  EXPECT_EQ(std::count(channels.begin(), channels.end(), kChannel),
            static_cast<std::ptrdiff_t>(channels.size()));
  const std::vector<std::uint32_t> purges = PurgeHandles();
  ASSERT_FALSE(purges.empty());
  EXPECT_EQ(std::count(purges.begin(), purges.end(), static_cast<std::uint32_t>(kChannel)),
            static_cast<std::ptrdiff_t>(purges.size()));
}

TEST_F(ChainHistory, KindFourShowsMessage21AndSendsNothing) {
  Configure(kHistoryConfig);
  EXPECT_EQ(zelkmb::TransferData(kChannel, kStation, 4), 0);
  EXPECT_EQ(ui_.texts(),
            std::vector<std::string>{"Data Transfert Type Error. (#21) : Invalid Parameter"});
  EXPECT_TRUE(TakeRequests().empty());
  // This counter includes purges and status calls, so zero means the channel was not touched at
  // all, not merely that no frame went out.
  EXPECT_EQ(RelayCalls(), 0);
  EXPECT_TRUE(DirectoryNames(dir_->path()).empty());
}

TEST_F(ChainHistory, SilentRtuBeepsShowsMessage23AndLeavesTheOldFileByteForByte) {
  Configure(kHistoryConfig);
  const std::string old = ExpectedHistoryFile(1).substr(0, 40) + "\x00\xFF tail\r\n";
  WriteFile(dir_->file("Zelk_ChrDG.txt"), old);
  SilentAfter(model_, 0);
  ExpectFailedUploadKeeping(*dir_, ui_, old);
  EXPECT_FALSE(TakeRequests().empty()) << "the library did try";
}

// An RTU that goes silent after any number of answers, in any table, fails the upload: the beep,
// #23, result 0 and the previous file byte for byte. Only the whole history makes a file.
TEST_F(ChainHistory, RtuGoingSilentPartWayFailsTheUploadAndKeepsTheOldFile) {
  Configure(kHistoryConfig);
  ASSERT_EQ(zelkmb::TransferData(kChannel, kStation, 1), 1);
  const std::size_t whole = TakeRequests().size();
  ASSERT_GT(whole, 5u);
  const std::string old = "the previous upload\r\n";
  for (std::size_t answered = 1; answered < whole; ++answered) {
    SCOPED_TRACE(answered);
    WriteFile(dir_->file("Zelk_ChrDG.txt"), old);
    ui_.clear();
    SilentAfter(model_, static_cast<int>(answered));
    ExpectFailedUploadKeeping(*dir_, ui_, old);
    TakeRequests();
  }
  model_.clearFaults();
}

TEST_F(ChainHistory, SecondTransferAfterTheSamePathWritesToTheSameDirectory) {
  Configure(kHistoryConfig);
  ASSERT_EQ(zelkmb::TransferData(kChannel, kStation, 3), 1);
  // Giving the same path again must neither nest a directory nor change the target. The second
  // upload replaces the file: appended output would hold every line twice and fail the last
  // comparison.
  zelkmb::SetPath(dir_->path().c_str());
  ASSERT_EQ(zelkmb::TransferData(kChannel, kStation, 3), 1);
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_ChrSP.txt"});
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrSP.txt")), ExpectedHistoryFile(3));
}

TEST_F(ChainAlarms, AlarmFileHoldsEveryStoredAlertOldestFirst) {
  Configure(R"(
[alerts 1]
alert = format=1 status=0x80 attribute=0x0A text="PUMP1   ..01/03/24 10:11:12 ALARM"
alert = format=0 status=0x40 attribute=3 text="VALVE2  ..01/03/24 10:12:00 Closed"
)");
  // The two flag columns are bits 7 and 6 of the status: 0x80 gives "1 | 0" and 0x40 gives "0 |
  // 1". The attribute is printed as two hex digits, so 3 becomes "03".
  ASSERT_EQ(zelkmb::TransferAlarme(kChannel, kStation), 1);
  // Slot 0 answers in the marked layout (code as asked, attribute byte), slot 1 in the older one
  // (attribute in the status byte's low bits).
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")),
            "    0 | 0A | 1 | 0 | PUMP1   ..01/03/24 10:11:12 ALARM \r\n"
            "    1 | 03 | 0 | 1 | VALVE2  ..01/03/24 10:12:00 Closed \r\n");
  EXPECT_TRUE(ui_.events().empty());
}

// A history upload on one channel and an alarm upload on another, started together from two
// threads: one runs after the other, each file is exactly its RTU's, and every read and write of
// each transfer names its own channel, one transfer's run after the other's.
TEST_F(ChainAlarms, TwoTransfersAtOnceRunOneAfterTheOtherEachFileRight) {
  Configure(std::string(kHistoryConfig) + R"(
[alerts 1]
alert = format=1 status=0x80 attribute=0x0A text="PUMP1   ..01/03/24 10:11:12 ALARM"
)");
  constexpr std::int32_t kOtherChannel = 4;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = ChannelsAsked().size();
    std::atomic<int> ready{0};
    std::int32_t history = -1, alarms = -1;
    std::thread a([&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      history = zelkmb::TransferData(kChannel, kStation, 1);
    });
    std::thread b([&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      alarms = zelkmb::TransferAlarme(kOtherChannel, kStation);
    });
    a.join();
    b.join();
    EXPECT_EQ(history, 1);
    EXPECT_EQ(alarms, 1);
    EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrDG.txt")), ExpectedHistoryFile(1));
    EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")),
              "    0 | 0A | 1 | 0 | PUMP1   ..01/03/24 10:11:12 ALARM \r\n");
    std::vector<std::int32_t> channels = ChannelsAsked();
    channels.erase(channels.begin(), channels.begin() + static_cast<std::ptrdiff_t>(before));
    const auto runs = std::unique(channels.begin(), channels.end());
    EXPECT_EQ(runs - channels.begin(), 2) << "the transfers' exchanges were interleaved";
  }
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(ChainAlarms, EmptyStackGivesAnEmptyFile) {
  Configure("[alerts 1]\nstored = 0\n");
  // No stored alerts counts as success: the file is still created, with no bytes in it.
  ASSERT_EQ(zelkmb::TransferAlarme(kChannel, kStation), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")), "");
}

TEST_F(ChainAlarms, AcknowledgementIsOneWriteOfRegister0x5618) {
  Configure("[alerts 1]\nalert = text=\"A\"\n");
  // Discards any frames received so far, so the count below covers the acknowledgement alone.
  TakeRequests();
  ASSERT_EQ(zelkmb::AcqSlaveAlarmes(kChannel, kStation), 1);
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  // A Modbus write of one register: station 01, function 06, register 0x5618, value 0x0081, then
  // the two check bytes.
  EXPECT_EQ(requests[0], (Bytes{0x01, 0x06, 0x56, 0x18, 0x00, 0x81, 0xD8, 0x25}));
  EXPECT_EQ(rtusim::alarmAcknowledgements(model_, kStation), 1u);
  const std::vector<std::int32_t> channels = ChannelsAsked();
  ASSERT_GE(channels.size(), 2u);  // the write and the reads of the echo
  EXPECT_EQ(std::count(channels.begin(), channels.end(), kChannel),
            static_cast<std::ptrdiff_t>(channels.size()));
  EXPECT_TRUE(ui_.events().empty());
}

TEST_F(ChainAlarms, AcknowledgementNobodyAnswersShowsMessage27) {
  // No RTU at station 7 on the line.
  EXPECT_EQ(zelkmb::AcqSlaveAlarmes(kChannel, 7), 0);
  // The list holds the box alone, so a failed acknowledgement does not beep, unlike a failed
  // upload.
  EXPECT_EQ(ui_.texts(), std::vector<std::string>{"Can Not Ack.Alarms.(#27)"});
  EXPECT_EQ(rtusim::alarmAcknowledgements(model_, 7), 0u);
}

}  // namespace
}  // namespace zelkmb_test
