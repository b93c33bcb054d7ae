// The driver's commands as the host sends them.
#include <cstring>

#include "driver_errors.h"
#include "driver_fixture.h"
#include "settings.h"
#include "statistics.h"

namespace zelk::test {
namespace {

using Commands = DriverTest;

TEST_F(Commands, OpenChannelOpensThePortAndRegistersTheReceiveHandler) {
  ASSERT_EQ(openChannel("COM7"), 0);
  EXPECT_EQ(fake.openedPortName, "COM7");
  EXPECT_EQ(channelAt(0), portState.get());
  EXPECT_EQ(port().portHandle, 42);
  EXPECT_EQ(port().unitCapacity, kUnits);
  EXPECT_EQ(port().unitTable, unitTable.data());
  EXPECT_NE(fake.receiveHandler, nullptr);
  EXPECT_EQ(fake.receiveChannel, 0);
  EXPECT_EQ(fake.aliveTimers(), 2);
  EXPECT_TRUE(ui.boxes().empty());
  // The nine keys of a channel open.
  EXPECT_EQ(fake.iniKeysRead,
            (std::vector<std::string>{"StringReverse", "FloatMode", "InitType", "Pad", "PadChar",
                                      "MaxBits", "InitUnitAddress", "DoCRC", "SendBCDSwap",
                                      "LineSpeed", "LateAnswerGuard"}));
}

TEST_F(Commands, ThirtyThirdChannelFailsWithSeventeenAndAMessageBox) {
  // The states are held by pointer, so their addresses stay fixed while the vector grows; the
  // driver keeps using each one until its channel is closed.
  std::vector<std::unique_ptr<PortState>> states;
  std::vector<UnitRecord> units(1);
  // Passes 0 to 31 fill the 32 slots in order, so the channel number equals the loop index. The
  // 33rd pass finds none left.
  for (int i = 0; i < 33; ++i) {
    states.emplace_back(new PortState{});
    PortOpenBlock block{};
    block.unitCapacity = 1;
    block.portState = states.back().get();
    block.unitTable = units.data();
    std::strcpy(block.portName, "COM3");
    CommandRecord r = record(1, -1);
    r.data = &block;
    run(r);
    if (i < 32) {
      ASSERT_EQ(r.error, 0) << i;
      EXPECT_EQ(r.channel, i);
    } else {
      EXPECT_EQ(r.error, err::kNoFreeChannel);
      EXPECT_EQ(r.status, 0x2008);
      EXPECT_EQ(r.busy, 0);
    }
  }
  // A single box in total shows that the 32 successful opens stayed silent. The 0x11 in its text
  // is the 17 of the test name in hexadecimal.
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "Error 0x11 on opening 'COM3' for protocol 'ZELK'");
  EXPECT_EQ(ui.boxes()[0].caption, "Error");
  for (std::int16_t ch = 0; ch < 32; ++ch) {  // before the PortStates go
    CommandRecord close = record(12, ch);
    run(close);
    EXPECT_EQ(close.error, 0);
  }
}

// A command 1 that cannot take a slot ends before the settings are read: a changed ini file
// value must not reach the channels that are open.
TEST_F(Commands, OpenWithoutASlotLeavesTheSettingsAlone) {
  std::vector<std::unique_ptr<PortState>> states;
  std::vector<UnitRecord> units(1);
  std::vector<PortOpenBlock> blocks(32);
  for (int i = 0; i < 32; ++i) {
    states.emplace_back(new PortState{});
    blocks[static_cast<std::size_t>(i)].unitCapacity = 1;
    blocks[static_cast<std::size_t>(i)].portState = states.back().get();
    blocks[static_cast<std::size_t>(i)].unitTable = units.data();
    CommandRecord r = record(1, -1);
    r.data = &blocks[static_cast<std::size_t>(i)];
    run(r);
    ASSERT_EQ(r.error, 0) << i;
  }
  const std::int32_t floatModeBefore = settings().floatMode.load();
  // One more than the loaded value is sure to differ from it, so an unwanted reread would show in
  // the setting as well as in the list of keys.
  fake.iniNumbers["FloatMode"] = floatModeBefore + 1;
  PortState extra{};
  PortOpenBlock fullTable{};
  fullTable.unitCapacity = 1;
  fullTable.portState = &extra;
  fullTable.unitTable = units.data();
  const struct {
    const char* what;
    void* data;
    std::int32_t error;
  } cases[] = {
      {"full table", &fullTable, err::kNoFreeChannel},
      {"no open block", nullptr, err::kNotSupported},
  };
  for (const auto& c : cases) {
    // The 32 successful opens read ini keys too; emptying the list leaves only what this attempt
    // reads.
    fake.iniKeysRead.clear();
    CommandRecord r = record(1, -1);
    r.data = c.data;
    run(r);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.busy, 0) << c.what;
    EXPECT_TRUE(fake.iniKeysRead.empty()) << c.what;
    EXPECT_EQ(settings().floatMode.load(), floatModeBefore) << c.what;
  }
  // The fixture's TearDown closes channels that are still open, but it runs after the locals of
  // this body are destroyed. Without this loop it would close channels whose PortStates are
  // already gone.
  for (std::int16_t ch = 0; ch < 32; ++ch) {
    CommandRecord close = record(12, ch);
    run(close);
  }
}

// Each case breaks one step of the open: the port itself, a timer, or the registration of the
// receive handler. The port's own code 3 is passed through as the error, while a notify result of
// 9 is reported as kNotifyFailed. Whichever step fails, the slot is empty again, no timer stays
// alive and one message box appears.
TEST_F(Commands, OpenFailuresReportTheirErrorAndFreeTheSlot) {
  const struct {
    const char* what;
    std::int16_t openResult, notifyResult;
    bool failTimer;
    std::int32_t error;
  } cases[] = {
      {"port", 3, 0, false, 3},
      {"timer", 0, 0, true, err::kTimerFailed},
      {"notify", 0, 9, false, err::kNotifyFailed},
  };
  for (const auto& c : cases) {
    // All three switches are set on every pass, so the failure of one case does not carry over
    // into the next.
    fake.openResult = c.openResult;
    fake.notifyResult = c.notifyResult;
    fake.failTimerCreation = c.failTimer;
    fake.failTimerCreationAfter = 1;
    ui.clear();
    EXPECT_EQ(openChannel("COM2"), c.error) << c.what;
    EXPECT_EQ(channelAt(0), nullptr) << c.what;
    EXPECT_EQ(fake.aliveTimers(), 0) << c.what;
    ASSERT_EQ(ui.boxes().size(), 1u) << c.what;
  }
}

TEST_F(Commands, ChannelCheckComesFirst) {
  ASSERT_EQ(openChannel(), 0);
  // Only channel 0 is open. The values cover a negative number, a valid slot that is not open, the
  // first number past the 32 slots and one far beyond.
  for (std::int16_t channel : {-1, 1, 32, 1000}) {
    CommandRecord r = record(4, channel);
    run(r);
    EXPECT_EQ(r.error, err::kBadChannel);
    EXPECT_EQ(r.status, 0x2008);
    EXPECT_EQ(r.busy, 0);
  }
  // One report and one completion for each of the four channels: a refused channel number still
  // completes the record.
  ASSERT_EQ(fake.reported.size(), 4u);
  EXPECT_EQ(completions().size(), 4u);
}

TEST_F(Commands, UnsupportedCommandsComplete15) {
  // With channel 0 open the channel check passes, so the error can come only from the command
  // number.
  ASSERT_EQ(openChannel(), 0);
  for (std::uint8_t command : {6, 23, 99, 255}) {
    CommandRecord r = record(command);
    run(r);
    EXPECT_EQ(r.error, err::kNotSupported) << int(command);
    EXPECT_EQ(r.busy, 0);
  }
}

TEST_F(Commands, EntryClearsStatusUnlessAKeptWrite) {
  ASSERT_EQ(openChannel(), 0);
  CommandRecord r = record(9);
  std::int16_t limits[3];
  r.data = limits;
  r.space = 3;
  r.unitBits = 16;
  // Stale values, as in a record that is used again. Command 9 succeeds here, so anything left of
  // them afterwards would show.
  r.error = 99, r.status = 5, r.status2 = 6;
  run(r);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.status2, 0);

  driverInfo().keepWriteStatus = 1;
  CommandRecord w = record(5);
  w.unit = 3;  // not online: fails with 22 and completion, which sets status anew
  w.error = 99;
  w.status = 5;
  w.status2 = 6;
  // The entry keeps them; the failure then stores its own DriverError.
  run(w);
  EXPECT_EQ(w.error, err::kBadUnit);
}

TEST_F(Commands, HostServicesAreNotCalledBeforeCommandZero) {
  // SetUp has already run command 0, so its effect is undone here. The region API is bound again
  // so that the host services are what the open lacks.
  resetDriverStateForTesting();
  setCtRegionApi(&fake.api());
  EXPECT_EQ(openChannel(), err::kTimerFailed);
}

TEST_F(Commands, OpenUnitParsesAndQueuesAProbe) {
  ASSERT_EQ(openChannel(), 0);
  CommandRecord& r = openUnitRecord("17", "base 1");
  EXPECT_EQ(r.error, 0);
  // The record stays busy because the open ends only when the probe is answered.
  EXPECT_EQ(r.busy, 1);
  EXPECT_EQ(r.unit, 0);
  const UnitRecord& u = unitTable[0];
  EXPECT_EQ(u.flags & 1u, 1u);
  EXPECT_EQ(u.unitAddress[0], 17);
  // The unary plus yields a temporary int, so the gtest macros, which take their arguments by
  // reference, do not bind to the field itself.
  EXPECT_EQ(+u.addressBase, 1);
  EXPECT_EQ(+u.readLimit, 250);
  EXPECT_EQ(+u.channel, 0);
  // Counter names are written.
  EXPECT_STREQ(port().statistics.names[0], "Frames Transmitted");
  EXPECT_STREQ(port().statistics.names[8], "Char/Read Req");
  // InitType 2: 16 discrete inputs from InitUnitAddress 0, address base 1.
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({17, 0x02, 0x00, 0x01, 0x00, 0x10}));
  EXPECT_EQ(fake.purges, 2);  // the probe's own purge, then the one before every transmission
  // The reply repeats the function code, then gives a byte count of 2 for the 16 inputs and two
  // data bytes; answer() adds the CRC.
  answer({17, 0x02, 0x02, 0x00, 0x00});
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(completions().back(), &r);
}

TEST_F(Commands, OpenUnitOptionAndSlotErrors) {
  ASSERT_EQ(openChannel(), 0);
  EXPECT_EQ(openUnitRecord("1", "opt2").error, err::kBadUnit);
  // Writing to the table takes all four slots, with addresses 100 to 103, without a probe for
  // each. Address 5 then finds no room, while 102 matches slot 2 and is accepted although the
  // table is full.
  for (int i = 0; i < kUnits; ++i) {
    unitTable[static_cast<std::size_t>(i)].flags = 1;
    unitTable[static_cast<std::size_t>(i)].unitAddress[0] = static_cast<std::uint8_t>(100 + i);
  }
  EXPECT_EQ(openUnitRecord("5").error, err::kNoFreeUnit);
  // The same address refills its own slot.
  CommandRecord& again = openUnitRecord("102");
  EXPECT_EQ(again.error, 0);
  EXPECT_EQ(again.unit, 2);
}

// With InitUnitAddress 7, the bit types 1 and 2 round down to address 0 and ask for 16 bits, while
// the register types 3 and 4 ask for one register at address 7. InitType 9 gives the same frame as
// 2. The record keeps the configured address 7 even where the frame starts at 0.
TEST_F(Commands, ProbeBlockByInitType) {
  const struct {
    std::int32_t initType;
    Bytes frame;
  } cases[] = {
      {1, {1, 0x01, 0x00, 0x00, 0x00, 0x10}},  // bit spaces start at a whole byte
      {2, {1, 0x02, 0x00, 0x00, 0x00, 0x10}}, {3, {1, 0x03, 0x00, 0x07, 0x00, 0x01}},
      {4, {1, 0x04, 0x00, 0x07, 0x00, 0x01}}, {9, {1, 0x02, 0x00, 0x00, 0x00, 0x10}},
  };
  for (const auto& c : cases) {
    // The ini values must be in place before the open, since that is when they are read.
    fake.iniNumbers["InitType"] = c.initType;
    fake.iniNumbers["InitUnitAddress"] = 7;
    ASSERT_EQ(openChannel(), 0);
    CommandRecord& r = openUnitRecord("1");
    auto frames = fake.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], withCrc(c.frame)) << "InitType " << c.initType;
    EXPECT_EQ(r.address, 7);
    // The next pass needs channel 0 free: openChannel replaces the PortState, and openUnitRecord
    // addresses channel 0.
    CommandRecord close = record(12);
    run(close);
  }
}

TEST_F(Commands, CancelRemovesFromEitherQueueOrSets19) {
  ASSERT_EQ(openChannel(), 0);
  openUnitRecord("1");  // its probe is now in flight
  std::uint16_t value = 0;
  CommandRecord& queued = request(4, 0, 3, 0, 1, 1, &value);
  run(queued);
  queued.command = 7;  // the host cancels with the very record
  run(queued);
  EXPECT_EQ(queued.error, 0);
  EXPECT_EQ(queued.busy, 0);
  // Drops the probe's own frame, so that the later check for no frames sees only what is sent
  // after the cancel.
  fake.takeFrames();
  answer({1, 0x02, 0x02, 0x00, 0x00});  // the probe ends; nothing else is sent
  EXPECT_TRUE(fake.takeFrames().empty());
  EXPECT_EQ(port().phase, 0);
  completions().clear();

  // This record was never queued. The failure is stored in the record alone, without a completion.
  CommandRecord stray = record(7);
  run(stray);
  EXPECT_EQ(stray.error, err::kNotQueued);
  EXPECT_EQ(stray.busy, 0);
  EXPECT_EQ(stray.status, 0);
  EXPECT_TRUE(completions().empty());
}

TEST_F(Commands, FlushEmptiesBothQueuesWithoutCompletions) {
  ASSERT_EQ(openChannel(), 0);
  CommandRecord& probe = openUnitRecord("1");
  std::uint16_t v[2];
  CommandRecord& a = request(4, 0, 3, 0, 1, 1, &v[0]);
  CommandRecord& b = request(4, 0, 3, 50, 1, 1, &v[1]);
  run(a);
  run(b);
  CommandRecord flush = record(11);
  run(flush);
  // Flushed records are released with status 0x2002 but their completion function is not called,
  // so these fields are the only sign the host gets.
  for (CommandRecord* r : {&probe, &a, &b}) {
    EXPECT_EQ(r->busy, 0);
    EXPECT_EQ(r->status, 0x2002);
  }
  ASSERT_EQ(completions().size(), 1u);
  EXPECT_EQ(completions()[0], &flush);
  // The probe's response, still awaited, is read and finds no request; the channel is idle.
  fake.takeFrames();
  answer({1, 0x02, 0x02, 0x00, 0x00});
  EXPECT_EQ(counter(kUnclaimedResponses), 1u);
  EXPECT_TRUE(fake.input.empty());
  EXPECT_EQ(port().phase, 0);
  // The default response time-out is 1000 with one retry, so two steps of 1000 would bring out a
  // retransmission if a timer had been left armed.
  fake.advance(1000);
  fake.advance(1000);
  EXPECT_EQ(port().phase, 0);
  EXPECT_TRUE(fake.takeFrames().empty());  // nothing was sent again
}

TEST_F(Commands, CloseDeletesTimersAndUnregisters) {
  ASSERT_EQ(openChannel(), 0);
  CommandRecord r = record(12);
  run(r);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(channelAt(0), nullptr);
  EXPECT_EQ(fake.aliveTimers(), 0);
  EXPECT_EQ(fake.receiveHandler, nullptr);
  // Any command that needs the channel now fails, because its slot is empty.
  CommandRecord after = record(14);
  run(after);
  EXPECT_EQ(after.error, err::kBadChannel);
}

TEST_F(Commands, StatisticsCopyAndReset) {
  ASSERT_EQ(openChannel(), 0);
  // The answered probe accounts for the one frame sent and the one received that are expected
  // below.
  openOnlineUnit("1");
  StatisticsRecord out;
  CommandRecord keep = record(14);
  keep.data = &out;
  keep.unit = 0;
  run(keep);
  EXPECT_EQ(out.counters[kFramesTransmitted], 1u);
  EXPECT_EQ(out.counters[kFramesReceived], 1u);
  EXPECT_EQ(counter(kFramesTransmitted), 1u);
  CommandRecord reset = record(14);
  reset.data = &out;
  // The unit field selects the mode: 0 copies the counters and leaves them running, 1 copies and
  // then clears them. The copy comes first, so out still holds 1 while the live counters are 0.
  // The counter names survive the reset.
  reset.unit = 1;
  run(reset);
  EXPECT_EQ(out.counters[kFramesTransmitted], 1u);
  for (int i = 0; i < kCounterCount; ++i) EXPECT_EQ(counter(i), 0u) << i;
  EXPECT_STREQ(port().statistics.names[4], "Pack");
}

TEST_F(Commands, TraceSetsFunctionAndModeWithoutCompletion) {
  ASSERT_EQ(openChannel(), 0);
  CommandRecord r = record(15);
  r.newTraceFunction = [](const char*, const std::uint8_t*, std::int16_t) {};
  // Only the low byte becomes the trace mode: 0x0102 gives 2.
  r.unit = 0x0102;
  run(r);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(port().traceMode, 2);
  EXPECT_NE(port().traceFunction, nullptr);
  EXPECT_TRUE(completions().empty());
}

TEST_F(Commands, InfoBlockAddressAndInitialValues) {
  DriverInfoBlock* info = nullptr;
  CommandRecord r = record(16, -5);  // no channel check
  // The data field holds the address of a pointer, and the driver stores the location of its info
  // block there.
  r.data = &info;
  run(r);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(info->portStateSize, static_cast<std::int16_t>(sizeof(PortState)));
  // The size is a literal here, unlike the one above, so a change to the layout of UnitRecord
  // fails this line.
  EXPECT_EQ(info->unitRecordSize, 19);
  EXPECT_EQ(info->packGap, 50);
  EXPECT_EQ(info->retries, 1);
  EXPECT_EQ(info->responseTimeout, 1000);
  EXPECT_EQ(info->hostDefined28, 30000);
  EXPECT_STREQ(info->protocolName, "ZELK");
  EXPECT_EQ(std::strncmp(info->banner, "ZELK Driver", 11), 0);
}

// These commands work without a channel and return with busy still 1 and no completion, so a host
// must not wait for one. Command 18 also sets status 1 and shows a box.
TEST_F(Commands, NoCardNothingAndReleaseReturnWithoutCompletion) {
  CommandRecord noCard = record(18, -1);
  run(noCard);
  EXPECT_EQ(noCard.status, 1);
  EXPECT_EQ(noCard.busy, 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "No card needed for serial driver\n");
  EXPECT_EQ(ui.boxes()[0].caption, "Error");
  for (std::uint8_t command : {19, 22}) {
    CommandRecord r = record(command, -1);
    run(r);
    EXPECT_EQ(r.busy, 1);
    EXPECT_EQ(r.error, 0);
  }
  EXPECT_TRUE(completions().empty());
}

TEST_F(Commands, ReferenceTextAndBlockLimitsThroughTheEntry) {
  // Room for six digits and the terminator. Address 0 in space 3 becomes 400001, so the printed
  // reference counts from 1.
  char text[7] = "xxxxxx";
  CommandRecord ref = record(13, -1);
  ref.data = text;
  ref.space = 3;
  ref.unitBits = 16;
  ref.address = 0;
  run(ref);
  EXPECT_STREQ(text, "400001");
  ref.space = 5;
  run(ref);
  EXPECT_EQ(ref.error, err::kBadSpace);

  ASSERT_EQ(openChannel(), 0);
  std::int16_t limits[3] = {0, 0, 0};
  CommandRecord lim = record(9);
  lim.data = limits;
  lim.space = 3;
  lim.unitBits = 16;
  run(lim);
  EXPECT_EQ(limits[1], 125);
  EXPECT_EQ(limits[2], 60);
  // A refused space still writes to the array: the first two limits become 1, replacing the 125 of
  // the call before.
  lim.space = 0;
  run(lim);
  EXPECT_EQ(lim.error, err::kBadSpace);
  EXPECT_EQ(limits[0], 1);
  EXPECT_EQ(limits[1], 1);
}

TEST_F(Commands, Command2ReadsItsSettingsAndHandsOverTheRecord) {
  ASSERT_EQ(openChannel(), 0);
  // Removes the keys read by the channel open, leaving the two that command 2 reads itself.
  fake.iniKeysRead.clear();
  fake.iniNumbers["RegisterBitReverse"] = 1;
  CommandRecord r = record(2);
  EXPECT_EQ(run(r), 77);
  EXPECT_EQ(fake.iniKeysRead, (std::vector<std::string>{"LongDataType", "RegisterBitReverse"}));
  ASSERT_EQ(fake.command2Handles.size(), 1u);
  // The address of the handle field inside the PortState is handed over, not the handle's value.
  EXPECT_EQ(fake.command2Handles[0], &port().portHandle);
  EXPECT_EQ(settings().registerBitReverse.load(), 1);
}

TEST_F(Commands, UnitOfflineCommandAndRequestsToIt) {
  ASSERT_EQ(openChannel(), 0);
  const std::int16_t unit = openOnlineUnit("1");
  CommandRecord off = record(10);
  off.unit = unit;
  run(off);
  EXPECT_EQ(unitTable[0].flags & 1u, 0u);
  std::uint16_t v = 0;
  CommandRecord& r = request(4, unit, 3, 0, 1, 1, &v);
  run(r);
  EXPECT_EQ(r.error, err::kBadUnit);
  // An index outside the table.
  for (int bad : {-1, int{kUnits}, 30000}) {
    CommandRecord& o = request(4, static_cast<std::int16_t>(bad), 3, 0, 1, 1, &v);
    run(o);
    EXPECT_EQ(o.error, err::kBadUnit) << bad;
    off.unit = static_cast<std::int16_t>(bad);
    run(off);
    EXPECT_EQ(off.error, 0);
  }
}

TEST_F(Commands, ProbeOfAnOnlineUnit) {
  ASSERT_EQ(openChannel(), 0);
  const std::int16_t unit = openOnlineUnit("9");
  CommandRecord& probe = request(17, unit, 0, 0, 0, 0, nullptr);
  // Opening the unit has purged already, so the count restarts to cover this probe alone.
  fake.purges = 0;
  run(probe);
  auto frames = fake.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], withCrc({9, 0x02, 0x00, 0x00, 0x00, 0x10}));
  EXPECT_EQ(fake.purges, 1);  // the purge before every transmission; only command 3 adds one
  answer({9, 0x02, 0x02, 0x00, 0x00});
  EXPECT_EQ(probe.busy, 0);
  EXPECT_EQ(probe.error, 0);
}

}  // namespace
}  // namespace zelk::test
