// The traced lent channel: frame printing and the lent functions.
#include "trace_channel.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/modbus_crc.h"

namespace orvantool {
namespace {

// Connects the library's C-style channel functions to one Wire object and prints the traffic as
// hex lines. LendWire stores the wire in g_wire and registers the lent functions, which ignore
// their handle argument and forward to g_wire until TakeBackWire clears it. FrameTracer writes
// sent bytes at once but collects received ones in pending_ until Flush.
constexpr ComHandle kLentHandle = 0x4F52564Eu;
Wire* g_wire = nullptr;

// Zero bytes with a true result means that nothing came in time; false is left for a missing wire
// or one that reports failure.
OrvanBool ORVAN_API LentRead(ComHandle, void* buffer, std::uint32_t count, std::uint32_t* done,
                             OrvanOverlapped*) {
  std::uint32_t got = 0;
  const bool ok =
      g_wire != nullptr && g_wire->Receive(static_cast<std::uint8_t*>(buffer), count, &got);
  if (done != nullptr) *done = got;
  return ok ? 1 : 0;
}

// A wire reports only success or failure, so the count is all or nothing, in the caller's bytes
// and not those put on the wire.
OrvanBool ORVAN_API LentWrite(ComHandle, const void* buffer, std::uint32_t count,
                              std::uint32_t* done, OrvanOverlapped*) {
  const bool ok =
      g_wire != nullptr && g_wire->Send(static_cast<const std::uint8_t*>(buffer), count);
  if (done != nullptr) *done = ok ? count : 0;
  return ok ? 1 : 0;
}

OrvanBool ORVAN_API LentPurge(ComHandle, std::uint32_t) {
  if (g_wire != nullptr) g_wire->Purge();
  return 1;
}

}  // namespace

FrameTracer::FrameTracer(std::ostream& err, bool shown)
    : err_(err), shown_(shown), startTime_(plat::timeNow()), startTick_(plat::tickCount()) {}

// Adds the ticks elapsed since construction to the start time in whole seconds. A start at second
// 1000 and 2250 ticks later give 1002250 ms, printed with .250.
std::string FrameTracer::Stamp() const {
  const std::uint64_t ms =
      static_cast<std::uint64_t>(startTime_) * 1000u + (plat::tickCount() - startTick_);
  std::tm local = {};
  plat::localTime(static_cast<std::int64_t>(ms / 1000u), &local);
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03u", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned>(ms % 1000u));
  return text;
}

void FrameTracer::Sent(const std::uint8_t* bytes, std::size_t size) {
  if (!shown_) return;
  Flush();
  std::string line = Stamp() + " tx";
  char hex[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  err_ << line << "\n";
  err_.flush();
}

void FrameTracer::Received(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || !shown_) return;
  if (pending_.empty()) pendingStamp_ = Stamp();
  pending_.insert(pending_.end(), bytes, bytes + size);
}

void FrameTracer::Flush() {
  if (pending_.empty()) return;
  std::string line = pendingStamp_ + " rx";
  char hex[4];
  for (std::uint8_t b : pending_) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    line += hex;
  }
  pending_.clear();
  err_ << line << "\n";
  err_.flush();
}

ComHandle LendWire(Wire* wire) {
  // Set before registering, so the lent functions have their wire from the first call; undone if
  // the library refuses the set.
  g_wire = wire;
  AlternateCommApiSet set = {};
  set.dwSize = ORVAN_ALTERNATE_COMM_API_SET_MIN_SIZE;
  set.pfnReadFile = LentRead;
  set.pfnWriteFile = LentWrite;
  set.pfnPurgeComm = LentPurge;
  set.pfnGetCommModemStatus = nullptr;
  if (OrvanSetAlternateCommAPISet(&set) == 0) {
    g_wire = nullptr;
    return ORVAN_INVALID_HANDLE;
  }
  return kLentHandle;
}

// The library gives up the functions before the pointer is cleared. The wire must stay alive until
// this returns.
void TakeBackWire() {
  OrvanSetAlternateCommAPISet(nullptr);
  g_wire = nullptr;
}

std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t size) {
  return plat::modbusCrc16(bytes, size);
}

}  // namespace orvantool
