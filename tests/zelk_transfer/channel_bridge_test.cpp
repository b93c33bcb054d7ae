// The channel bridge on the port of the channel ZELKMB names.
#include "channel_bridge.h"

#include <cstring>

#include "transfer_commands.h"
#include "transfer_fixture.h"
#include "transfer_state.h"

namespace zelk_transfer_test {
namespace {

using ChannelBridge = TransferFixture;

// A 5-byte request against a port holding 3 bytes returns success with 3, at no cost in virtual
// time. The call is counted and marks progress as active even though no transfer command is
// running here.
TEST_F(ChannelBridge, ReadTakesWhatThePortHoldsWithoutWaiting) {
  arrive({0x11, 0x22, 0x33});
  std::uint8_t buffer[5] = {0, 0, 0, 0, 0xEE};
  std::uint32_t read = 99;
  const std::uint64_t slept = clock.totalSlept();
  EXPECT_EQ(zelk::bridgeRead(buffer, 5, &read), 1);
  EXPECT_EQ(read, 3u);
  // Only the bytes received are stored: buffer[3] keeps its 0 and buffer[4] its 0xEE, so the read
  // does not pad the rest of the buffer.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0, 0xEE}));
  EXPECT_EQ(clock.totalSlept(), slept);
  EXPECT_EQ(zelk::transferState().readCallCount.load(), 1);
  EXPECT_EQ(zelk::transferState().progressActive.load(), 1);
}

// bridgeWrite takes no pause of its own; it uses the last argument of the running transferData, so
// the write has to happen inside the during callback. The larger of that value and 300 applies:
// 100 and -5 both give 300, while 1500 stays 1500.
TEST_F(ChannelBridge, WriteSendsThenPausesAtLeast300Milliseconds) {
  struct Case {
    std::int32_t pause;
    std::uint64_t slept;
  } cases[] = {{100, 300}, {1500, 1500}, {300, 300}, {-5, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    host->clearWritten("COM1");
    std::uint64_t pauseSlept = 0;
    std::int32_t result = -1;
    std::uint32_t written = 0;
    fakeZelkMb().during = [&] {
      const std::uint8_t frame[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
      // The clock is read around the write alone, because transferData adds its own closing pause
      // of 2000 ms. Measured from outside, the first case would give 2300 instead of 300.
      const std::uint64_t before = clock.totalSlept();
      result = zelk::bridgeWrite(frame, sizeof frame, &written);
      pauseSlept = clock.totalSlept() - before;
    };
    EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 2, c.pause), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(pauseSlept, c.slept);
    ASSERT_EQ(host->written("COM1").size(), 1u);
    EXPECT_EQ(host->written("COM1")[0], (std::vector<std::uint8_t>{1, 3, 0, 0, 0, 1, 0x84, 0x0A}));
  }
  EXPECT_EQ(fakeZelkMb().calls.back(), "data " + std::to_string(channel) + " 1 2");
}

TEST_F(ChannelBridge, ReadsAreTracedUnlessTraceModeIsTwo) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    host->setTrace(channel, mode);
    host->clearTraces();
    arrive({0xAB, 0xCD});
    std::uint8_t buffer[8];
    std::uint32_t read = 0;
    EXPECT_EQ(zelk::bridgeRead(buffer, sizeof buffer, &read), 1);
    EXPECT_EQ(zelk::bridgeRead(buffer, sizeof buffer, &read), 1);  // nothing left: 0 bytes
    EXPECT_EQ(read, 0u);
    std::vector<iohost::TraceEntry> traces = host->traces();
    if (mode == 2) {
      EXPECT_TRUE(traces.empty());
      continue;
    }
    // The second read found nothing but still left an entry with no bytes, so entries follow the
    // calls made and not the data received.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].title, "ZELK READ:");
    EXPECT_EQ(traces[0].bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(traces[1].title, "ZELK READ:");
    EXPECT_TRUE(traces[1].bytes.empty());
  }
}

// The purge works on the channel passed to it, while read and write ask ZELKMB for theirs. SetUp
// zeroes the purge counter after opening the channel, so the 1 expected here comes from this call
// alone.
TEST_F(ChannelBridge, PurgeDiscardsThePortBuffersOfTheChannelItIsGiven) {
  arrive({1, 2, 3});
  EXPECT_EQ(zelk::bridgePurge(static_cast<std::uint32_t>(channel)), 1);
  EXPECT_EQ(peer->purges, 1);
  EXPECT_EQ(host->buffered("COM1"), 0u);
  std::uint32_t status = 0xA5A5;
  EXPECT_EQ(zelk::bridgeModemStatus(&status), 1);
  EXPECT_EQ(status, 0xA5A5u);  // nothing written
}

// A channel that is not open, named by ZELKMB or given to the purge, or no channel named at all:
// no port is touched, nothing is counted, nobody sleeps, and the call reports failure.
TEST_F(ChannelBridge, NoOpenChannelTouchesNoPort) {
  arrive({1, 2, 3});
  struct Case {
    std::int32_t device, answer;
  } cases[] = {{channel + 1, 2}, {31, 2}, {32, 2}, {-1, 2}, {1000, 2}, {channel, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    fakeZelkMb().currentDevice = c.device;
    fakeZelkMb().deviceAnswer = c.answer;
    const std::uint64_t slept = clock.totalSlept();
    std::uint8_t buffer[4];
    std::uint32_t count = 77;
    EXPECT_EQ(zelk::bridgeRead(buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    // Set again so that the 0 expected after the write cannot be left over from the read.
    count = 77;
    EXPECT_EQ(zelk::bridgeWrite(buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(zelk::bridgePurge(static_cast<std::uint32_t>(c.device)), c.device == channel ? 1 : 0);
    EXPECT_EQ(host->buffered("COM1"), c.device == channel ? 0u : 3u);
    EXPECT_EQ(clock.totalSlept(), slept);
  }
  EXPECT_EQ(zelk::transferState().readCallCount.load(), 0);
  EXPECT_TRUE(host->written("COM1").empty());
}

}  // namespace
}  // namespace zelk_transfer_test
