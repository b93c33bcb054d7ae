// The transfer commands: the hold of every channel, the progress calls, the BIN directory, the
// final purge and pause, and the requests that wait for the transfer.
#include "transfer_commands.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "channel_bridge.h"
#include "condition_wait.h"
#include "driver_state.h"
#include "transfer_fixture.h"
#include "transfer_state.h"

namespace zelk_transfer_test {
namespace {

using TransferCommands = TransferFixture;

void readTimes(int n) {
  for (int i = 0; i < n; ++i) {
    std::uint8_t buffer[8];
    std::uint32_t read = 0;
    zelk::bridgeRead(buffer, sizeof buffer, &read);
  }
}

TEST_F(TransferCommands, ProgressCallsOfAHistoryThenAnAlarmTransfer) {
  fakeZelkMb().during = [] { readTimes(3); };
  EXPECT_EQ(zelk::transferData(channel, 4, zelk::kHistoryTransfer, 1, 300), 1);
  fakeZelkMb().during = [] { readTimes(2); };
  EXPECT_EQ(zelk::transferData(channel, 4, zelk::kAlarmTransfer, 1, 300), 1);
  const std::vector<ProgressCall> expected = {
      {1, 0, 1, "v1.0"}, {1, 1, 1, "v1.0"}, {1, 2, 1, "v1.0"}, {1, 3, 1, "v1.0"}, {1, 0, 0, "v1.0"},
      {2, 0, 1, "v1.0"}, {2, 1, 1, "v1.0"}, {2, 2, 1, "v1.0"}, {2, 0, 0, "v1.0"}};
  EXPECT_EQ(progressCalls(), expected);
  const std::vector<std::string> calls = {"data " + std::to_string(channel) + " 4 1",
                                          "alarms " + std::to_string(channel) + " 4"};
  EXPECT_EQ(fakeZelkMb().calls, calls);
  EXPECT_EQ(zelk::transferState().readCallCount.load(), 0);
  EXPECT_EQ(zelk::transferState().progressMode.load(), 0);
}

// Two transfers at once from two threads: the second waits until the first has cleared
// TransferActive, then runs whole. Each has its own progress calls, and TransferActive stays set
// for the whole of each.
TEST_F(TransferCommands, ASecondTransferWaitsForTheFirstThenRunsWhole) {
  std::atomic<int> entered{0};
  std::atomic<bool> secondInsideFirst{false};
  std::thread second;
  fakeZelkMb().during = [&] {
    if (++entered == 2) {
      readTimes(1);
      return;
    }
    second = std::thread([this] { zelk::transferData(channel, 5, zelk::kAlarmTransfer, 1, 300); });
    ASSERT_TRUE(test_support::WaitFor(
        [&] { return entered == 2 || zelk::transferTurnstile().waiting() == 1; }));
    secondInsideFirst = entered == 2;
    readTimes(2);
  };
  EXPECT_EQ(zelk::transferData(channel, 4, zelk::kHistoryTransfer, 1, 300), 1);
  second.join();
  EXPECT_FALSE(secondInsideFirst);
  const std::string ch = std::to_string(channel);
  EXPECT_EQ(fakeZelkMb().calls,
            (std::vector<std::string>{"data " + ch + " 4 1", "alarms " + ch + " 5"}));
  EXPECT_EQ(fakeZelkMb().activeDuringCalls, (std::vector<bool>{true, true, true, true}));
  const std::vector<ProgressCall> expected = {
      {1, 0, 1, "v1.0"}, {1, 1, 1, "v1.0"}, {1, 2, 1, "v1.0"}, {1, 0, 0, "v1.0"},
      {2, 0, 1, "v1.0"}, {2, 1, 1, "v1.0"}, {2, 0, 0, "v1.0"}};
  EXPECT_EQ(progressCalls(), expected);
  EXPECT_FALSE(zelk::transferActive());
  EXPECT_EQ(zelk::transferState().readCallCount.load(), 0);
}

// A transfer asked for on the thread of the running one (from a progress call, say) is refused:
// it calls nothing and leaves the running one's TransferActive set.
TEST_F(TransferCommands, ATransferFromInsideTheRunningOneIsRefused) {
  bool activeAfterInner = false;
  fakeZelkMb().during = [&] {
    fakeZelkMb().during = nullptr;
    EXPECT_EQ(zelk::transferData(channel, 6, zelk::kAlarmTransfer, 1, 300), 1);
    EXPECT_EQ(zelk::acknowledgeAlarms(channel, 6), 1);
    activeAfterInner = zelk::transferActive();
  };
  EXPECT_EQ(zelk::transferData(channel, 4, zelk::kHistoryTransfer, 1, 300), 1);
  EXPECT_TRUE(activeAfterInner);
  EXPECT_EQ(fakeZelkMb().calls,
            std::vector<std::string>{"data " + std::to_string(channel) + " 4 1"});
  EXPECT_FALSE(zelk::transferActive());
}

// Kind 3 transfers nothing but holds the channels, purges the port and pauses 2000 ms; the
// acknowledgement does the same around ZELKMB's call.
TEST_F(TransferCommands, KindThreeAndTheAcknowledgementHoldPurgeAndPause) {
  const std::uint64_t before = clock.totalSlept();
  EXPECT_EQ(zelk::transferData(channel, 2, 3, 1, 100), 1);
  EXPECT_TRUE(fakeZelkMb().calls.empty());
  ASSERT_EQ(fakeZelkMb().paths.size(), 1u);
  EXPECT_EQ(fakeZelkMb().activeDuringCalls, std::vector<bool>{true});
  EXPECT_FALSE(zelk::transferActive());
  EXPECT_EQ(peer->purges, 1);
  EXPECT_EQ(clock.totalSlept() - before, 2000u);
  EXPECT_TRUE(progressCalls().empty());

  EXPECT_EQ(zelk::acknowledgeAlarms(channel, 9), 1);
  EXPECT_EQ(fakeZelkMb().calls, std::vector<std::string>{"ack " + std::to_string(channel) + " 9"});
  EXPECT_EQ(fakeZelkMb().activeDuringCalls, (std::vector<bool>{true, true}));
  EXPECT_FALSE(zelk::transferActive());
  EXPECT_EQ(peer->purges, 2);
  EXPECT_EQ(clock.totalSlept() - before, 4000u);
}

TEST_F(TransferCommands, ReturnOneWhenZelkMbFails) {
  fakeZelkMb().result = 0;
  EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
  EXPECT_EQ(zelk::transferData(channel, 1, zelk::kAlarmTransfer, 1, 300), 1);
  EXPECT_EQ(zelk::acknowledgeAlarms(channel, 1), 1);
  EXPECT_EQ(fakeZelkMb().calls.size(), 3u);
}

TEST_F(TransferCommands, BinDirectoryFromTheIniGoesToZelkMb) {
  const std::string longest(79, 'b');
  struct Case {
    const char* name;
    bool set;
    std::string value;
  } cases[] = {{"no key", false, ""}, {"a path", true, "D:\\Host\\Bin"}, {"79", true, longest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set) host->ini().set("CTEDIT", "BIN", c.value);
    fakeZelkMb().paths.clear();
    EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
    EXPECT_EQ(fakeZelkMb().paths, std::vector<std::string>{c.value});
    EXPECT_EQ(zelk::binDirectory(), c.value);
  }
  EXPECT_TRUE(host->messageBoxes().empty());
}

// A BIN text longer than 79 characters: ZELK says so and transfers nothing, but the transfer's
// frame (progress calls, hold, purge, pause) stays whole.
TEST_F(TransferCommands, BinDirectoryLongerThan79IsRefused) {
  host->ini().set("CTEDIT", "BIN", std::string(80, 'b'));
  const std::uint64_t before = clock.totalSlept();
  EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
  EXPECT_TRUE(fakeZelkMb().paths.empty());
  EXPECT_TRUE(fakeZelkMb().calls.empty());
  EXPECT_EQ(zelk::binDirectory(), "");
  auto boxes = host->messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text,
            "The BIN directory is longer than 79 characters: nothing was transferred\n");
  EXPECT_FALSE(zelk::transferActive());
  EXPECT_EQ(peer->purges, 1);
  EXPECT_EQ(clock.totalSlept() - before, 2000u);
  const std::vector<ProgressCall> expected = {{1, 0, 1, "v1.0"}, {1, 0, 0, "v1.0"}};
  EXPECT_EQ(progressCalls(), expected);
}

// A transfer on a channel that is not open goes to ZELKMB (whose bridge calls then fail and
// which reports the failure), touches no port and still pauses.
TEST_F(TransferCommands, ChannelNotOpenTouchesNoPort) {
  const int closed = channel + 1;
  fakeZelkMb().currentDevice = closed;
  std::int32_t readResult = -1;
  fakeZelkMb().during = [&] {
    std::uint8_t buffer[4];
    std::uint32_t read = 0;
    readResult = zelk::bridgeRead(buffer, sizeof buffer, &read);
  };
  const std::uint64_t before = clock.totalSlept();
  EXPECT_EQ(zelk::transferData(closed, 1, zelk::kHistoryTransfer, 1, 300), 1);
  EXPECT_EQ(zelk::acknowledgeAlarms(closed, 1), 1);
  EXPECT_EQ(readResult, 0);
  EXPECT_EQ(fakeZelkMb().calls.size(), 2u);
  EXPECT_EQ(peer->purges, 0);
  EXPECT_TRUE(host->written("COM1").empty());
  EXPECT_FALSE(zelk::transferActive());
  EXPECT_EQ(clock.totalSlept() - before, 4000u);
}

// Tag reads the host queues while a transfer holds the channel wait, then go out and complete
// with the RTU's values once it ends.
TEST_F(TransferCommands, ReadsQueuedDuringATransferResumeAfterIt) {
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 4321;
    s.registers[7] = 99;
  });
  auto unit = host->openUnit(channel, "1");
  ASSERT_TRUE(host->waitFor(*unit, 5000));
  ASSERT_EQ(unit->status(), 0);
  host->clearWritten("COM1");
  std::vector<std::shared_ptr<iohost::Request>> reads;
  fakeZelkMb().during = [&] {
    iohost::IoBlock first, second;
    second.address = 7;
    reads.push_back(host->read(channel, unit->record.unit, first));
    reads.push_back(host->read(channel, unit->record.unit, second));
    host->advance(5000);  // nothing goes out while the transfer holds the channel
    EXPECT_TRUE(host->written("COM1").empty());
    EXPECT_FALSE(reads[0]->completed());
  };
  EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
  ASSERT_EQ(reads.size(), 2u);
  for (auto& r : reads) {
    ASSERT_TRUE(host->waitFor(*r, 10000));
    EXPECT_EQ(r->status(), 0) << "error " << r->error();
  }
  std::int16_t values[2];
  std::memcpy(&values[0], reads[0]->data(), 2);
  std::memcpy(&values[1], reads[1]->data(), 2);
  EXPECT_EQ(values[0], 4321);
  EXPECT_EQ(values[1], 99);
}

// A read whose frame was in flight when the transfer began is sent again once, after the final
// purge, and its answer is not lost: the purge comes before the held channels resume.
TEST_F(TransferCommands, AFrameInFlightIsSentAgainOnceAfterThePurge) {
  model.withStation(1, [](rtusim::Station& s) { s.registers[3] = 777; });
  auto unit = host->openUnit(channel, "1");
  ASSERT_TRUE(host->waitFor(*unit, 5000));
  ASSERT_EQ(unit->status(), 0);
  host->clearWritten("COM1");
  iohost::IoBlock block;
  block.address = 3;
  auto read = host->read(channel, unit->record.unit, block);
  ASSERT_EQ(host->written("COM1").size(), 1u);  // the frame is out, its answer not yet in
  fakeZelkMb().during = [&] {
    host->advance(100);  // the answer arrives while the transfer holds the channel
    EXPECT_FALSE(read->completed());
  };
  EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
  ASSERT_TRUE(host->waitFor(*read, 10000));
  EXPECT_EQ(read->status(), 0) << "error " << read->error();
  std::int16_t value = 0;
  std::memcpy(&value, read->data(), 2);
  EXPECT_EQ(value, 777);
  const auto frames = host->written("COM1");
  ASSERT_EQ(frames.size(), 2u);  // the first send and one more after the transfer
  EXPECT_EQ(frames[1], frames[0]);
}

// The transfer's last request is answered late, after the transfer has ended and while two tags
// of the same shape, queued during the transfer, are polled: the late answer (register 5's value)
// is never reported as either tag's, whether it comes during the write pause, just after it or up
// to three response time-outs later.
TEST_F(TransferCommands, ALateAnswerToTheTransfersLastRequestIsNeverATagsValue) {
  model.withStation(1, [](rtusim::Station& s) {
    s.registers[0] = 1000;
    s.registers[5] = 5555;
    s.registers[7] = 7000;
  });
  auto unit = host->openUnit(channel, "1");
  ASSERT_TRUE(host->waitFor(*unit, 5000));
  ASSERT_EQ(unit->status(), 0);
  for (std::uint32_t delay : {299u, 300u, 301u, 1000u, 2000u, 2999u, 3000u}) {
    SCOPED_TRACE(delay);
    iohost::IoBlock first, second;
    second.address = 7;
    std::shared_ptr<iohost::Request> reads[2];
    fakeZelkMb().during = [&] {
      reads[0] = host->read(channel, unit->record.unit, first);
      reads[1] = host->read(channel, unit->record.unit, second);
      model.clearFaults();
      model.injectFault(rtusim::Fault{rtusim::FaultKind::kDelay, delay, 0xFF}, 1);
      // Every later answer takes 20 ms, so a read is awaiting its answer most of the time.
      model.injectFault(rtusim::Fault{rtusim::FaultKind::kDelay, 20, 0xFF}, 100000);
      const std::uint8_t frame[] = {1, 3, 0, 5, 0, 1, 0x94, 0x0B};  // register 5
      std::uint32_t written = 0;
      zelk::bridgeWrite(frame, sizeof frame, &written);  // the transfer gives up on its answer
    };
    EXPECT_EQ(zelk::transferData(channel, 1, zelk::kHistoryTransfer, 1, 300), 1);
    int good = 0;
    for (int round = 0; round < 100; ++round) {
      for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(host->waitFor(*reads[k], 10000));
        std::int16_t value = 0;
        std::memcpy(&value, reads[k]->data(), 2);
        if (reads[k]->status() == 0) {
          ++good;
          EXPECT_EQ(value, k == 0 ? 1000 : 7000) << "round " << round;
        }
        reads[k] = host->read(channel, unit->record.unit, k == 0 ? first : second);
      }
    }
    for (auto& r : reads) ASSERT_TRUE(host->waitFor(*r, 10000));
    EXPECT_GT(good, 150);
    host->advance(5000);
    model.clearFaults();
  }
}

}  // namespace
}  // namespace zelk_transfer_test
