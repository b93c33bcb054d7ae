// How a transfer shares the channel and the time: the pause after every write, the hold of the
// exchange cycle and its resumption, a transfer kind that transfers nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "expected_history.h"
#include "iohost/tag.h"
#include "zelk/transfer.h"

namespace chain_test {
namespace {

using zelkmb_test::kHistoryConfig;

using ExchangeChain = ChainTest;

TEST_F(ExchangeChain, PauseAfterEveryWriteIsTheAskedOneWithAFloorOf300) {
  Configure(kHistoryConfig);
  struct Case {
    int asked;
    std::uint32_t paused;
  };
  for (const Case& c : {Case{100, 300}, Case{1500, 1500}}) {
    SCOPED_TRACE(c.asked);
    TakeFrames();
    host_->clearSleeps();
    const std::uint32_t start = clock_.tickCount();
    ASSERT_EQ(Run(iohost::TransferKind::kHistory, 3, c.asked).status, 0);
    const std::uint32_t end = clock_.tickCount();
    const std::vector<Frame> frames = TakeFrames();
    ASSERT_GE(frames.size(), 2u);
    // On the line: the next frame comes at least the pause after the previous one.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GE(frames[i].tick - frames[i - 1].tick, c.paused) << "frame " << i;
    }
    // Asked of the clock: one pause per frame written, none of the asked 100, then 2000.
    const std::vector<std::uint32_t> sleeps = host_->sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), c.paused),
              static_cast<std::ptrdiff_t>(frames.size()));
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), 0);
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.back(), 2000u);
    EXPECT_GE(end - start, c.paused * frames.size() + 2000u);
  }
}

TEST_F(ExchangeChain, TagReadsQueuedDuringATransferResumeAfterItAndGetTheirValues) {
  Configure(std::string(kHistoryConfig) + "[variables 1]\nword 1 = 4660 22\n");
  auto unit = host_->openUnit(channel_, "1", "1");
  ASSERT_TRUE(host_->waitFor(*unit, 10000));
  ASSERT_EQ(unit->status(), 0);
  iohost::Tag tag;
  std::string error;
  ASSERT_TRUE(iohost::parseTag("400001:int[2]", &tag, &error)) << error;
  int firstBit = 0;
  const iohost::IoBlock block = iohost::readBlockOf(tag, &firstBit);
  TakeFrames();
  // Two reads queued by the host 1000 ms into the transfer, while it holds the channel.
  std::vector<std::shared_ptr<iohost::Request>> reads;
  std::uint32_t queuedAt = 0;
  host_->at(1000, [&] {
    queuedAt = clock_.tickCount();
    reads.push_back(host_->read(channel_, unit->record.unit, block));
    reads.push_back(host_->read(channel_, unit->record.unit, block));
  });
  ASSERT_EQ(Run(iohost::TransferKind::kHistory, 1).status, 0);
  ASSERT_EQ(reads.size(), 2u) << "queued during the transfer";
  for (const auto& read : reads) {
    ASSERT_TRUE(host_->waitFor(*read, 10000));
    EXPECT_EQ(read->status(), 0);
    EXPECT_EQ(iohost::formatValues(tag, read->data(), read->dataSize(), firstBit), "4660 22");
  }
  // The reads' frames come after every frame of the transfer, though the transfer went on
  // writing after they were queued.
  const std::vector<Frame> frames = TakeFrames();
  // The driver's read of registers 1 and 2 (400001 with addresses starting at 1).
  const Bytes readRequest = {0x01, 0x03, 0x00, 0x01, 0x00, 0x02};
  auto isRead = [&](const Frame& f) {
    return f.bytes.size() == 8 &&
           std::equal(readRequest.begin(), readRequest.end(), f.bytes.begin());
  };
  auto firstRead = std::find_if(frames.begin(), frames.end(), isRead);
  ASSERT_NE(firstRead, frames.end());
  EXPECT_TRUE(std::all_of(firstRead, frames.end(), isRead));
  EXPECT_GT(firstRead - frames.begin(), 1);
  EXPECT_GT((firstRead - 1)->tick, queuedAt) << "the transfer wrote after the reads were queued";
}

TEST_F(ExchangeChain, KindThreeAtTheDriverHoldsPausesAndSendsNothing) {
  auto transferData = reinterpret_cast<decltype(&ctZelkTransferData)>(
#ifdef _WIN32
      plat::getProcAddressByOrdinal(host_->driverModule(), 7)
#else
      plat::getProcAddress(host_->driverModule(), "ctZelkTransferData")
#endif
  );
  ASSERT_NE(transferData, nullptr);
  TakeFrames();
  host_->clearSleeps();
  const std::uint32_t start = clock_.tickCount();
  EXPECT_EQ(transferData(channel_, 1, 3, 1, 300), 1);
  EXPECT_EQ(clock_.tickCount() - start, 2000u);
  EXPECT_EQ(host_->sleeps(), std::vector<std::uint32_t>{2000});
  EXPECT_TRUE(TakeFrames().empty());
  EXPECT_TRUE(zelkmb_test::DirectoryNames(dir_->path()).empty());
  EXPECT_TRUE(host_->messageBoxes().empty());
}

}  // namespace
}  // namespace chain_test
