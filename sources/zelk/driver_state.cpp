// Process-wide state of the driver.
#include "driver_state.h"

#include <cstring>

#include "channel_table.h"
#include "exchange_cycle.h"
#include "transfer_state.h"

namespace zelk {

namespace {

constexpr char kBanner[] = "ZELK Driver - Zelk telemetry units";
constexpr char kProtocolName[] = "ZELK";

DriverInfoBlock initialInfo() {
  DriverInfoBlock b;
  // Clears padding and unassigned fields too, so the host sees zeros there and not leftover
  // memory.
  std::memset(&b, 0, sizeof b);
  b.hostDefined0 = 2;
  b.portStateSize = static_cast<std::int16_t>(sizeof(PortState));
  b.hostDefined4 = 0;
  b.unitRecordSize = static_cast<std::int16_t>(sizeof(UnitRecord));
  b.hostDefined8 = 0;
  b.hostDefined10 = 256;
  b.hostDefined12 = 2;
  b.packGap = 50;
  b.keepWriteStatus = 0;
  // One retransmission follows a time-out. countPortFailure compares this with the unit's earlier
  // failures: counts 0 and 1 pass, 2 exceeds 1, so the third failed exchange in a row takes the
  // unit offline.
  b.retries = 1;
  b.sendDelay = 0;
  b.responseTimeout = 1000;
  b.pollReceive = 0;
  b.hostDefined28 = 30000;
  // sizeof counts the terminating zero, so the text arrives terminated.
  std::memcpy(b.banner, kBanner, sizeof kBanner);
  std::memcpy(b.protocolName, kProtocolName, sizeof kProtocolName);
  return b;
}

static_assert(sizeof(PortState) < 32768, "portStateSize is a 16-bit field");

Settings g_settings;
alignas(8) DriverInfoBlock g_info = initialInfo();
std::atomic<HostServiceEntry> g_entry{nullptr};
std::atomic<std::uint8_t> g_transferActive{0};

}  // namespace

Settings& settings() {
  return g_settings;
}
DriverInfoBlock& driverInfo() {
  return g_info;
}

HostServiceEntry hostServiceEntry() {
  return g_entry.load();
}
void setHostServiceEntry(HostServiceEntry entry) {
  g_entry.store(entry);
}

bool transferActive() {
  return g_transferActive.load() != 0;
}

// The flag must be cleared before the loop, because resumeChannel does nothing while it is set.
// Each call takes that channel's lock.
void setTransferActive(bool active) {
  g_transferActive.store(active ? 1 : 0);
  if (!active) {
    for (int ch = 0; ch < kChannelCount; ++ch) resumeChannel(ch);
  }
}

// The values repeat the member initialisers of Settings, and a changed default must be changed in
// both places. The atomics cannot be copied, so each is set singly.
void resetDriverStateForTesting() {
  Settings& s = g_settings;
  s.stringReverse = 0;
  s.floatMode = 0;
  s.initType = 2;
  s.pad = 0;
  s.padChar = 255;
  s.maxBits = 2000;
  s.initUnitAddress = 0;
  s.doCrc = 1;
  s.sendBcdSwap = 1;
  s.longDataType = 0;
  s.registerBitReverse = 0;
  g_info = initialInfo();
  g_entry.store(nullptr);
  // Stored directly, since setTransferActive(false) would resume held channels and transmit.
  g_transferActive.store(0);
  clearChannelTableForTesting();
  resetTransferStateForTesting();
}

}  // namespace zelk
