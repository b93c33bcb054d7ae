// History uploads through the delivered chain: the files hold exactly what the RTU holds, the
// progress library sees the transfer, and a silent RTU leaves the previous file alone.
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "expected_history.h"
#include "rtu_sim/faults.h"

namespace chain_test {
namespace {

using zelkmb_test::ExpectedHistoryFile;
using zelkmb_test::kHistoryConfig;
using zelkmb_test::ReadFile;

// (0, 1), then (n, 1) after each bridge read with the running ReadCallCount, then (0, 0), all
// through one function. The count starts at 1 after a history or alarm transfer; an
// acknowledgement before leaves its own reads counted (firstCount 0: not checked).
void ExpectProgressOfOneTransfer(const std::vector<ProgressCall>& calls, std::int32_t function,
                                 std::int32_t firstCount) {
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), (ProgressCall{function, 0, 1}));
  EXPECT_EQ(calls.back(), (ProgressCall{function, 0, 0}));
  if (firstCount != 0) {
    EXPECT_EQ(calls[1].count, firstCount);
  }
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    ASSERT_EQ(calls[i],
              (ProgressCall{function, calls[1].count + static_cast<std::int32_t>(i) - 1, 1}))
        << "call " << i;
  }
}

using HistoryChain = ChainTest;

TEST_F(HistoryChain, EachKindWritesExactlyWhatTheRtuHolds) {
  Configure(kHistoryConfig);
  struct Case {
    int table;
    const char* file;
    std::size_t lines;
  };
  const Case cases[] = {
      {1, "Zelk_ChrDG.txt", 15}, {2, "Zelk_ChrAN.txt", 10}, {3, "Zelk_ChrSP.txt", 6}};
  bool afterHistory = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reinterpret_cast<void(ZELK_CDECL*)()>(plat::getProcAddress(zelkbg_, "ZelkBgStandIn_Clear"))();
    const iohost::TransferOutcome outcome = Run(iohost::TransferKind::kHistory, c.table);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.messages, std::vector<std::string>());
    EXPECT_EQ(outcome.path, dir_->file(c.file));
    EXPECT_EQ(outcome.lines, c.lines);
    EXPECT_EQ(ReadFile(dir_->file(c.file)), ExpectedHistoryFile(c.table));
    ExpectProgressOfOneTransfer(ProgressCalls(), 1, afterHistory ? 1 : 0);
    afterHistory = true;
  }
  EXPECT_EQ(host_->beeps(), 0);
}

TEST_F(HistoryChain, SilentRtuBeepsShowsMessage23AndLeavesTheOldFile) {
  Configure(kHistoryConfig);
  const std::string old = std::string("   0 \xA6 old upload\r\n\x00\xFF", 22);
  zelkmb_test::WriteFile(dir_->file("Zelk_ChrDG.txt"), old);
  rtusim::Fault silence;
  ASSERT_TRUE(rtusim::parseFault("silence", &silence));
  model_.injectFault(silence, -1);
  const iohost::TransferOutcome outcome = Run(iohost::TransferKind::kHistory, 1);
  EXPECT_EQ(outcome.result, 1) << "the export returns 1 in every case";
  EXPECT_EQ(outcome.status, iohost::runstatus::kTransferFailed);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"Data UpLoading Impossible. (#23) "});
  EXPECT_EQ(host_->beeps(), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrDG.txt")), old);
  EXPECT_EQ(zelkmb_test::DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_ChrDG.txt"});
  EXPECT_FALSE(TakeFrames().empty()) << "the RTU library did ask";
}

}  // namespace
}  // namespace chain_test
