// The host's side of the records: the memory it lends the driver and the completions it counts.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"

namespace {

// Checks what passes between the host and a driver: the state area and unit records the host
// lends, and the requests whose record carries a completion callback. Each test starts from a
// reset minimal driver attached to a new host. Tests drive the host directly and then read back
// its records, the request's completion count and the list in faults(), where misuse is recorded.
class RecordTest : public iohost_test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    iohost_test::minimal_driver::reset();
    std::string error;
    ASSERT_TRUE(host->attachDriver(iohost_test::minimal_driver::Driver, &error)) << error;
  }
};

TEST_F(RecordTest, DriverInformationBlockIsTheDriversOwn) {
  EXPECT_EQ(host->driverInfo(), &iohost_test::minimal_driver::info);
  std::string error;
  // One driver per host: with one attached, even the same entry is refused.
  EXPECT_FALSE(host->attachDriver(iohost_test::minimal_driver::Driver, &error));
}

TEST_F(RecordTest, ChannelMemoryArrivesClearedAndSized) {
  host->addInProcessPort("LINE1", std::make_shared<iohost_test::ScriptedPeer>());
  iohost::ChannelOpen open = host->openChannel("LINE1", 4);
  ASSERT_EQ(open.channel, 0);
  EXPECT_EQ(open.error, 0);
  const std::uint8_t* state = static_cast<const std::uint8_t*>(host->portStateArea(0));
  ASSERT_NE(state, nullptr);
  for (std::size_t i = 0; i < sizeof(zelk::PortState); ++i) ASSERT_EQ(state[i], 0) << i;
  ASSERT_NE(host->unitRecord(0, 3), nullptr);
  // Opening with 4 units gives records 0 to 3, so index 4 is null.
  EXPECT_EQ(host->unitRecord(0, 4), nullptr);
  // The records are packed: unit 1 starts 19 bytes after unit 0.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(host->unitRecord(0, 1)) -
                reinterpret_cast<std::uint8_t*>(host->unitRecord(0, 0)),
            19);
  EXPECT_EQ(static_cast<std::uint32_t>(host->unitRecord(0, 3)->flags), 0u);
}

// Every counter the report prints has a name, also before the driver has named its own (it does
// at a unit's open) and for the one it never changes.
TEST_F(RecordTest, EveryPrintedCounterHasAName) {
  host->addInProcessPort("LINE1", std::make_shared<iohost_test::ScriptedPeer>());
  ASSERT_EQ(host->openChannel("LINE1", 4).channel, 0);
  const iohost::Statistics stats = host->statistics(0);
  const char* const expected[] = {"Response Timeouts",
                                  "Retransmissions",
                                  "Unmatched Responses",
                                  "Unused (always 0)",
                                  "Frames Transmitted",
                                  "Frames Received",
                                  "Receive Interrupts",
                                  "Write Requests",
                                  "Pack",
                                  "MaxRead",
                                  "Read Request",
                                  "Read Char",
                                  "Char/Read Req"};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(stats.names[i], expected[i]) << "counter " << i;
  for (int i = 13; i < zelk::kCounterCount; ++i) {
    EXPECT_EQ(stats.names[i].find("Counter "), std::string::npos) << stats.names[i];
  }
}

TEST_F(RecordTest, CompletionsAreCountedAndStrayOnesRecorded) {
  auto r = host->command(0, 6);
  EXPECT_TRUE(r->completed());
  EXPECT_EQ(r->completions(), 1);
  // A record the driver completes again, or one the host never handed over.
  r->record.completion(&r->record);
  // This record never went through the host, so completing it is the second fault after the
  // repeated one.
  zelk::CommandRecord stray{};
  r->record.completion(&stray);
  EXPECT_EQ(host->faults().size(), 2u);
  // Commands that end without completion are not waited for.
  auto cancel = host->command(0, 19);
  EXPECT_FALSE(cancel->completed());
}

TEST_F(RecordTest, AQueuedRecordIsNotHandedOverAgain) {
  zelk::HostQueue q{};
  auto r = host->newRequest(4, 2);
  // Linked into a queue, the record counts as still in use, so the call below returns -1 and
  // leaves one fault.
  api.queueAppend(&q, &r->record);
  EXPECT_EQ(host->call(r), -1);
  EXPECT_EQ(host->faults().size(), 1u);
  r->record.command = 7;  // but it may come back to be cancelled
  EXPECT_EQ(host->call(r), 0);
}

TEST_F(RecordTest, DataBlocksHaveTheExactSize) {
  iohost::IoBlock block;
  block.count = 3;
  auto r = host->read(0, 0, block);
  // Three registers of 2 bytes each make 6.
  EXPECT_EQ(r->dataSize(), 6u);
  EXPECT_EQ(r->record.data, r->data());
  EXPECT_EQ(r->record.count, 3);
  EXPECT_EQ(r->record.space, iohost::kHoldingRegisters);
  auto w = host->write(0, 0, block, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(std::memcmp(w->data(), "\1\2\3\4\5\6", 6), 0);
  auto unit = host->openUnit(0, "12", "opt1");
  const auto* ub = static_cast<const zelk::UnitOpenBlock*>(unit->record.data);
  EXPECT_STREQ(ub->addressText, "12");
  EXPECT_STREQ(ub->optionText, "opt1");
}

}  // namespace
