// The driver rig: the driver's logic under a fake host, with completions recorded.
#include "driver_fixture.h"

#include <cstring>

namespace zelk::test {

namespace {
// Runs the driver under a fake host and records every completion it signals. SetUp binds the fake
// and sends command 0, after which a test opens a channel and then units on it, in that order. The
// list is a global because the completion callback is a plain function that receives nothing but
// the record; SetUp empties it so that no test sees another's entries.
std::vector<CommandRecord*> g_completions;
void ZELK_CDECL recordCompletion(CommandRecord* r) {
  g_completions.push_back(r);
}
}  // namespace

std::vector<CommandRecord*>& completions() {
  return g_completions;
}

void DriverTest::SetUp() {
  resetDriverStateForTesting();
  setCtRegionApi(&fake.api());
  plat::setUiSink(&ui);
  g_completions.clear();
  HostServicesBlock services{fake.serviceEntry()};
  CommandRecord r0 = record(0);
  r0.data = &services;
  run(r0);
  EXPECT_EQ(r0.error, 0);
  EXPECT_EQ(r0.busy, 0);
  g_completions.clear();
}

// Channels are closed while the fake host and the PortState still exist; only then are the
// bindings removed.
void DriverTest::TearDown() {
  for (int ch = 0; ch < 32; ++ch) {
    if (PortState* ps = channelAt(ch)) {
      CommandRecord close = record(12, static_cast<std::int16_t>(ch));
      run(close);
      (void)ps;
    }
  }
  setCtRegionApi(nullptr);
  plat::setUiSink(nullptr);
  resetDriverStateForTesting();
}

CommandRecord DriverTest::record(std::uint8_t command, std::int16_t channel) {
  CommandRecord r;
  std::memset(&r, 0, sizeof r);
  r.command = command;
  r.channel = channel;
  r.completion = recordCompletion;
  return r;
}

std::int32_t DriverTest::openChannel(const char* portName) {
  // This frees the previous PortState, so a channel still using it must be closed first.
  portState.reset(new PortState{});
  unitTable.assign(kUnits, UnitRecord{});
  openBlock = PortOpenBlock{};
  openBlock.unitCapacity = kUnits;
  openBlock.portState = portState.get();
  openBlock.unitTable = unitTable.data();
  // The block was zeroed above and the last byte is never written, so a long name is cut but stays
  // terminated.
  std::strncpy(openBlock.portName, portName, sizeof openBlock.portName - 1);
  CommandRecord r = record(1, -1);
  r.data = &openBlock;
  run(r);
  g_completions.clear();
  return r.error;
}

CommandRecord& DriverTest::openUnitRecord(const char* address, const char* option) {
  unitBlock = UnitOpenBlock{};
  unitBlock.addressText = address;
  unitBlock.optionText = option;
  // Each record has its own allocation, so the pointer the driver holds stays valid while the
  // vector grows.
  records.push_back(std::make_unique<CommandRecord>(record(3)));
  CommandRecord& r = *records.back();
  r.data = &unitBlock;
  run(r);
  return r;
}

std::int16_t DriverTest::openOnlineUnit(const char* address, const char* option) {
  CommandRecord& r = openUnitRecord(address, option);
  EXPECT_EQ(r.busy, 1);
  fake.takeFrames();
  // The reply must come from the address the driver parsed, so it is taken from the unit table.
  const std::uint8_t slave = static_cast<std::uint8_t>(unitTable[r.unit].unitAddress[0]);
  answer({slave, 0x02, 0x02, 0x00, 0x00});
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(r.error, 0);
  g_completions.clear();
  return r.unit;
}

std::int16_t DriverTest::openChannelWithUnit() {
  EXPECT_EQ(openChannel(), 0);
  const std::int16_t unit = openOnlineUnit("1");
  fake.takeFrames();
  return unit;
}

CommandRecord& DriverTest::request(std::uint8_t command, std::int16_t unit, std::int32_t space,
                                   std::int32_t address, std::int16_t count, std::uint8_t dataType,
                                   void* data) {
  records.push_back(std::make_unique<CommandRecord>(record(command)));
  CommandRecord& r = *records.back();
  r.unit = unit;
  r.space = space;
  r.address = address;
  r.count = count;
  r.dataType = dataType;
  // The low four bits of the space decide: 3 and above means 16-bit units, 0 to 2 single bits.
  r.unitBits = static_cast<std::int16_t>((space & 0xF) >= 3 ? 16 : 1);
  r.data = data;
  return r;
}

}  // namespace zelk::test
