// The bridge rig: a lent channel whose reads, writes and purges the test gives.
#include "bridge_fixture.h"

#include <cstring>

#include "platform/ui.h"
#include "process_state.h"

namespace zelkmb_test {
namespace {

// Each test starts from the same state: SetUp installs the clock, UI recorder, channel table and a
// new scratch directory, and TearDown removes them and checks that no array from the fake library
// is still out. The channel functions answer with constants and touch none of their arguments;
// tests compare their addresses through kTestChannel.
OrvanBool ORVAN_API TestRead(ComHandle, void*, std::uint32_t, std::uint32_t*, OrvanOverlapped*) {
  return 0;
}
OrvanBool ORVAN_API TestWrite(ComHandle, const void*, std::uint32_t, std::uint32_t*,
                              OrvanOverlapped*) {
  return 0;
}
OrvanBool ORVAN_API TestPurge(ComHandle, std::uint32_t) {
  return 1;
}
OrvanBool ORVAN_API TestStatus(ComHandle, std::uint32_t*) {
  return 1;
}

}  // namespace

const zelkmb::ChannelFunctions kTestChannel = {TestRead, TestWrite, TestPurge, TestStatus};

void BridgeTest::SetUp() {
  plat::setClock(&clock_);
  plat::setUiSink(&ui_);
  plat::setTimeZone("UTC0");
  fake_orvan::reset();
  // The reset comes before the table and the path are set, so it cannot undo either.
  zelkmb::ResetProcessState();
  zelkmb::SetChannelFunctions(&kTestChannel);
  dir_ = std::make_unique<ScratchDirectory>("bridge");
  zelkmb::SetPath(dir_->path().c_str());
}

void BridgeTest::TearDown() {
  dir_.reset();
  zelkmb::SetChannelFunctions(nullptr);
  zelkmb::ResetProcessState();
  // Both counters must be read before the reset below, which replaces the log and frees leftover
  // blocks.
  EXPECT_EQ(fake_orvan::log().arraysOut, 0) << "every array is released";
  EXPECT_EQ(fake_orvan::log().unknownFrees, 0);
  fake_orvan::reset();
  plat::setUiSink(nullptr);
  plat::setClock(nullptr);
}

HistoryRecord BridgeTest::Record(std::uint32_t time, std::uint32_t ident, std::int32_t value) {
  return HistoryRecord{time, ident, value};
}

AlertRecord BridgeTest::Alert(std::int32_t code, std::int32_t attribute, int bit7, int bit6,
                              const std::string& text) {
  AlertRecord a{};
  a.code = code;
  a.attribute = attribute;
  a.statusBit7 = bit7;
  a.statusBit6 = bit6;
  // The record starts zeroed and the last byte is never written, so text that is too long is cut
  // but still terminated.
  std::strncpy(a.text, text.c_str(), sizeof a.text - 1);
  return a;
}

}  // namespace zelkmb_test
