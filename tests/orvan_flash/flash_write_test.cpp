// Flash codes and flash writes: exact frames, the fill of a final block, the longer answer wait at
// sector starts (and only there), sends per block, progress and abort, bad arguments.
#include <atomic>
#include <thread>

#include "flash_fixture.h"
#include "orvan_test_support.h"
#include "platform/last_error.h"
#include "transport/alternate_comm.h"

namespace flash_test {
namespace {

const Bytes kFlashCodes{1, 0x41, 0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA0};

Bytes BlockFrame(const Bytes& head, const std::vector<std::uint8_t>& image, std::size_t offset) {
  Bytes frame = head;
  for (std::size_t i = 0; i < 128; ++i) {
    frame.push_back(offset + i < image.size() ? image[offset + i] : 0xFF);
  }
  return frame;
}

// A lender around the fixture's lent channel that, while the RTU erases the sector of the block at
// 0x4000 (the first read after that block was written), runs an exchange on a second channel
// from another thread and waits for it: the other thread exchanges inside the block's wait.
struct Interleave {
  AlternateCommApiSet lender{};
  ComHandle flashHandle = 0;
  std::atomic<bool> sectorBlockWritten{false};
  std::atomic<bool> otherRan{false};
  ComHandle otherHandle = 0;
  OrvanBool otherResult = 0;
  std::uint32_t otherError = 0;
  Bytes otherAnswer;
};
Interleave* g_interleave = nullptr;

void ExchangeOnOtherThread() {
  Interleave& x = *g_interleave;
  std::thread other([&x] {
    std::uint8_t request[8] = {1, 0x03, 0x00, 0x10, 0x00, 0x01, 0, 0};
    std::uint8_t answer[260] = {};
    std::uint32_t length = 0;
    x.otherResult = OrvanJBusRequest(x.otherHandle, request, 8, answer, &length, 0);
    x.otherError = plat::getLastError();
    x.otherAnswer.assign(answer, answer + (length < 260 ? length : 260));
  });
  other.join();
}

OrvanBool ORVAN_API InterleavingRead(ComHandle handle, void* buffer, std::uint32_t count,
                                     std::uint32_t* done, OrvanOverlapped* overlapped) {
  Interleave& x = *g_interleave;
  if (handle == x.flashHandle && x.sectorBlockWritten && !x.otherRan.exchange(true)) {
    ExchangeOnOtherThread();
  }
  return x.lender.pfnReadFile(handle, buffer, count, done, overlapped);
}

OrvanBool ORVAN_API WatchingWrite(ComHandle handle, const void* buffer, std::uint32_t count,
                                  std::uint32_t* done, OrvanOverlapped* overlapped) {
  Interleave& x = *g_interleave;
  const std::uint8_t* b = static_cast<const std::uint8_t*>(buffer);
  if (handle == x.flashHandle && count >= 4 && b[1] == 0x1D && b[2] == 0x40 && b[3] == 0x00) {
    x.sectorBlockWritten = true;
  }
  return x.lender.pfnWriteFile(handle, buffer, count, done, overlapped);
}

using FlashWriteTest = FlashTest;

TEST_F(FlashWriteTest, FlashCodesFrameAndAnswer) {
  ASSERT_EQ(OrvanSendFlashCodes(handle_, -1, 0x301, 0), 1) << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kFlashCodes});
  EXPECT_TRUE(Flash().prepared);
}

TEST_F(FlashWriteTest, FlashCodesRefusedByTheRtu) {
  Configure("[flash 1]\ncodes = refuse\n");
  EXPECT_EQ(OrvanSendFlashCodes(handle_, 0, 1, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_REQUEST_NOT_COMPLETED);
  EXPECT_FALSE(Flash().prepared);
}

TEST_F(FlashWriteTest, ThreeHundredBytesAtAddressZero) {
  PrepareFlash();
  const std::vector<std::uint8_t> image = Image(300);
  ProgressLog log;
  Track(&log);
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, image.data(), 300, RecordProgress, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{BlockFrame({1, 0x1D, 0x00, 0x00}, image, 0),
                                                BlockFrame({1, 0x1D, 0x00, 0x80}, image, 128),
                                                BlockFrame({1, 0x1D, 0x01, 0x00}, image, 256)}));
  ASSERT_EQ(log.events.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.events[i].event, ORVAN_FLASH_EVENT_BLOCK);
    EXPECT_EQ(log.events[i].value1, i);
    EXPECT_EQ(log.events[i].value2, 2u);  // length / 128
  }
  // The RTU's flash holds the image and, behind it, the fill of the final block.
  const rtusim::FlashState flash = Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.plain.begin()));
  EXPECT_TRUE(std::all_of(flash.plain.begin() + 300, flash.plain.begin() + 384,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(FlashWriteTest, PagedAddress) {
  PrepareFlash();
  const std::vector<std::uint8_t> image = Image(256, 9);
  const std::uint32_t address = ORVAN_FLASH_PAGED | (5u << 16) | 0x1000u;
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, address, image.data(), 256, nullptr, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{BlockFrame({1, 0x23, 0x00, 0x10, 0x05}, image, 0),
                                BlockFrame({1, 0x23, 0x80, 0x10, 0x05}, image, 128)}));
  const rtusim::FlashState flash = Flash();
  ASSERT_EQ(flash.pages.count(5), 1u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.pages.at(5).begin() + 0x1000));
}

TEST_F(FlashWriteTest, NothingToWrite) {
  ProgressLog log;
  Track(&log);
  const std::uint8_t byte = 0;
  for (std::int32_t length : {0, -1, -128, INT32_MIN}) {
    EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, &byte, length, RecordProgress, 0), 1) << length;
    EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, nullptr, length, RecordProgress, 0), 1) << length;
  }
  EXPECT_TRUE(TakeRequests().empty());
  EXPECT_TRUE(log.events.empty());
}

TEST_F(FlashWriteTest, RefusedArguments) {
  ClearLastError();
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  const std::uint8_t byte = 0;
  for (std::int32_t deviceType : {0x0101, 0x0200, 0x7F00}) {
    ClearLastError();
    EXPECT_EQ(OrvanWriteToFlash(handle_, deviceType, 1, 0, &byte, 1, nullptr, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
    ClearLastError();
    EXPECT_EQ(OrvanSendFlashCodes(handle_, deviceType, 1, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  }
  EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(FlashWriteTest, WritesWithoutTheFlashCodesAreRefusedByTheRtu) {
  const std::vector<std::uint8_t> image = Image(128);
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x80, image.data(), 128, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(TakeRequests().size(), 3u);
  EXPECT_EQ(Flash().blocksWritten, 0u);
}

struct RetryCase {
  std::uint32_t refusals;  // of the second block
  OrvanBool result;
  std::size_t requests;  // block sends in all
  std::uint32_t written;
};

class FlashRetryTest : public FlashTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FlashRetryTest, AtMostThreeSendsPerBlock) {
  const RetryCase c = GetParam();
  PrepareFlash();
  Configure("[flash 1]\nrefuse_block 0x0080 = " + std::to_string(c.refusals) + "\n");
  const std::vector<std::uint8_t> image = Image(384);
  ClearLastError();
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, image.data(), 384, nullptr, 0), c.result);
  if (c.result == 0) {
    EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  }
  if (c.result != 0) {
    EXPECT_EQ(LastError(), 0u);
  }
  const std::vector<Bytes> requests = TakeRequests();
  EXPECT_EQ(requests.size(), c.requests);
  for (std::size_t i = 1; i < requests.size() && i <= 1 + std::min<std::size_t>(c.refusals, 2);
       ++i) {
    EXPECT_EQ(requests[i], BlockFrame({1, 0x1D, 0x00, 0x80}, image, 128)) << i;
  }
  EXPECT_EQ(Flash().blocksWritten, c.written);
}

INSTANTIATE_TEST_SUITE_P(Refusals, FlashRetryTest,
                         ::testing::Values(RetryCase{0, 1, 3, 3}, RetryCase{1, 1, 4, 3},
                                           RetryCase{2, 1, 5, 3}, RetryCase{3, 0, 4, 1},
                                           RetryCase{9, 0, 4, 1}));

TEST_F(FlashWriteTest, ShortWriteAnswerFailsCleanly) {
  PrepareFlash();
  model_.setHandler(0x1D, {[](rtusim::Station&, const rtusim::Request& r) {
                             return rtusim::Pdu{r.function, 0};  // no status byte
                           },
                           [](const std::uint8_t*, std::size_t) -> std::size_t { return 134; }});
  const std::vector<std::uint8_t> image = Image(128);
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x80, image.data(), 128, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(TakeRequests().size(), 1u);
}

// On a serial port the reply time-out is 3000 ms for a block at a sector start and the port's own
// time-out for the others; the port's time-outs are as before after the call.
TEST_F(FlashWriteTest, SerialPortSectorTimeoutOnlyAtSectorStarts) {
  UseSerialPort();
  PrepareFlash();
  const plat::CommTimeouts before = Timeouts();
  const std::vector<std::uint8_t> image = Image(384);
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x3F80, image.data(), 384, nullptr, 0), 1)
      << std::hex << LastError();
  const std::vector<TimeoutPort::Seen> seen = serial_->Take();
  ASSERT_EQ(seen.size(), 3u);  // one send per block: the erase (1500 ms) fits the raised wait
  EXPECT_EQ(seen[0].head, (Bytes{1, 0x1D, 0x3F, 0x80}));
  EXPECT_EQ(seen[0].timeout, 1000u);
  EXPECT_EQ(seen[1].head, (Bytes{1, 0x1D, 0x40, 0x00}));
  EXPECT_EQ(seen[1].timeout, 3000u);
  EXPECT_EQ(seen[2].head, (Bytes{1, 0x1D, 0x40, 0x80}));
  EXPECT_EQ(seen[2].timeout, 1000u);
  const plat::CommTimeouts after = Timeouts();
  EXPECT_EQ(after.readIntervalTimeout, before.readIntervalTimeout);
  EXPECT_EQ(after.readTotalTimeoutConstant, before.readTotalTimeoutConstant);
  EXPECT_EQ(Flash().sectorsErased, 1u);
}

// A block at a sector start that gets no answer in time: the engine's error, and the port's
// time-outs put back all the same.
TEST_F(FlashWriteTest, SerialPortTimeoutsPutBackWhenASectorStartFails) {
  UseSerialPort();
  PrepareFlash();
  OrvanSetNumberOfRetries(2);
  Configure("[flash 1]\nsector_erase_ms = 3500\n");
  const plat::CommTimeouts before = Timeouts();
  const std::vector<std::uint8_t> image = Image(128);
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x8000, image.data(), 128, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  const std::vector<TimeoutPort::Seen> seen = serial_->Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].timeout, 3000u);
  EXPECT_EQ(Timeouts().readTotalTimeoutConstant, before.readTotalTimeoutConstant);
  EXPECT_EQ(Timeouts().readIntervalTimeout, before.readIntervalTimeout);
}

// A stop asked by the callback at any block; on a serial port after a sector start the port's
// time-outs are as before.
TEST_F(FlashWriteTest, AbortAtEachBlock) {
  UseSerialPort();
  PrepareFlash();
  const plat::CommTimeouts before = Timeouts();
  const std::vector<std::uint8_t> image = Image(384);
  for (std::uint32_t stopAt = 0; stopAt < 3; ++stopAt) {
    ProgressLog log;
    log.stopAtEvent = ORVAN_FLASH_EVENT_BLOCK;
    log.stopAtValue1 = stopAt;
    Track(&log);
    EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x3F80, image.data(), 384, RecordProgress, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_ABORTED);
    EXPECT_EQ(log.events.size(), stopAt + 1);
    EXPECT_EQ(serial_->Take().size(), stopAt);  // the blocks before the stop
    EXPECT_EQ(Timeouts().readTotalTimeoutConstant, before.readTotalTimeoutConstant);
  }
}

// A lent channel's own read waits 1000 ms: the block at a sector start is still given 3000 ms,
// with one send, and the lender's functions are in force again afterwards.
TEST_F(FlashWriteTest, LentChannelSectorStartGetsTheLongerWait) {
  PrepareFlash();
  const std::vector<std::uint8_t> image = Image(256);
  const int writesBefore = lent_->writes();
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0x4000, image.data(), 256, nullptr, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(lent_->writes() - writesBefore, 2);
  ASSERT_TRUE(orvan_test::InstalledSet());
  EXPECT_EQ(orvan_test::InstalledSet()->pfnReadFile, lent_->apiSet().pfnReadFile);
  EXPECT_EQ(orvan_test::InstalledSet()->pfnWriteFile, lent_->apiSet().pfnWriteFile);
  EXPECT_EQ(Flash().blocksWritten, 2u);
}

// A lender whose read returns at once with what is there (no wait of its own).
TEST_F(FlashWriteTest, LentChannelThatDoesNotWait) {
  lent_->setReadTimeout(0);
  PrepareFlash();
  const std::vector<std::uint8_t> image = Image(128);
  const std::uint64_t slept = clock_.totalSlept();
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0xC000, image.data(), 128, nullptr, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(TakeRequests().size(), 1u);
  EXPECT_GE(clock_.totalSlept() - slept, 1500u);  // the erase time, in short pauses
  EXPECT_LT(clock_.totalSlept() - slept, 1600u);
}

// An erase longer than the wait: the attempt ends after 3000 ms and the lender's set is back.
TEST_F(FlashWriteTest, LentChannelSectorStartThatNeverAnswersInTime) {
  PrepareFlash();
  OrvanSetNumberOfRetries(1);
  Configure("[flash 1]\nsector_erase_ms = 5000\n");
  const std::vector<std::uint8_t> image = Image(128);
  const std::uint32_t start = plat::tickCount();
  EXPECT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, image.data(), 128, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  const std::uint32_t waited = plat::tickCount() - start;
  EXPECT_GE(waited, 3000u);
  EXPECT_LT(waited, 4000u);  // at most one more read of the lender
  EXPECT_EQ(orvan_test::InstalledSet()->pfnReadFile, lent_->apiSet().pfnReadFile);
}

// Another thread exchanges on its own channel while a block at a sector start waits for the
// erase: it gets its answer, and the block is written with one send.
TEST_F(FlashWriteTest, AnotherThreadExchangesDuringASectorStartBlock) {
  PrepareFlash();
  model_.withStation(1, [](rtusim::Station& st) { st.registers[0x10] = 0x1234; });
  rtusim::LentChannel otherChannel(model_, 0x00000043u);
  Interleave x;
  x.lender = lent_->apiSet();
  x.flashHandle = handle_;
  x.otherHandle = otherChannel.handle();
  g_interleave = &x;
  AlternateCommApiSet set = x.lender;
  set.pfnReadFile = &InterleavingRead;
  set.pfnWriteFile = &WatchingWrite;
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  const int writesBefore = lent_->writes();
  const std::vector<std::uint8_t> image = Image(128);
  const bool written = OrvanWriteToFlash(handle_, 0, 1, 0x4000, image.data(), 128, nullptr, 0);
  g_interleave = nullptr;
  ASSERT_TRUE(written) << std::hex << LastError();
  ASSERT_TRUE(x.otherRan);
  EXPECT_EQ(x.otherResult, 1) << std::hex << x.otherError;
  ASSERT_EQ(x.otherAnswer.size(), 7u);  // 3 header bytes, one register, the check bytes
  EXPECT_EQ(Bytes(x.otherAnswer.begin(), x.otherAnswer.begin() + 5),
            (Bytes{1, 0x03, 0x02, 0x12, 0x34}));
  EXPECT_EQ(lent_->writes() - writesBefore, 1);
  EXPECT_EQ(otherChannel.writes(), 1);
  EXPECT_EQ(Flash().blocksWritten, 1u);
}

}  // namespace
}  // namespace flash_test
