// Units and the queueing of requests.
#include "unit_model.h"

#include <cstring>

#include "channel_table.h"
#include "completion.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "exchange_cycle.h"
#include "statistics.h"

namespace zelk {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t boundedLength(const char* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (n < kMaxUnitText && text[n] != '\0') ++n;
  return n;
}

// Commands 3 and 17 read a fixed probe block chosen by InitType.
void makeProbe(CommandRecord& record) {
  const Settings& s = settings();
  const std::int16_t initType = s.initType.load();
  if (initType == 1 || initType == 2) {
    record.space = initType, record.dataType = 0, record.unitBits = 1, record.count = 16;
  } else if (initType == 3 || initType == 4) {
    record.space = initType, record.dataType = 1, record.unitBits = 16, record.count = 1;
  } else {
    record.space = 2, record.dataType = 0, record.unitBits = 1, record.count = 16;
  }
  record.address = s.initUnitAddress.load();
}

}  // namespace

void parseUnitAddress(const char* text, std::uint8_t out[kUnitAddressBytes]) {
  std::memset(out, 0, kUnitAddressBytes);
  const std::size_t n = boundedLength(text);
  std::size_t i = 0;
  while (i < n && !isDigit(text[i])) ++i;
  std::size_t current = 0;
  for (; i < n; ++i) {
    if (isDigit(text[i])) {
      out[current] = static_cast<std::uint8_t>((out[current] * 10 + (text[i] - '0')) % 256);
    } else {
      if (current + 1 >= kUnitAddressBytes) break;
      ++current;
    }
  }
}

std::uint32_t parseUnitOption(const char* text) {
  const std::size_t n = boundedLength(text);
  std::size_t start = n;
  while (start > 0 && isDigit(text[start - 1])) --start;
  std::uint32_t value = 0;
  for (std::size_t i = start; i < n; ++i) value = (value * 10 + (text[i] - '0')) % 65536;
  return value;
}

UnitRecord* unitAt(PortState& ps, std::int32_t index) {
  if (ps.unitTable == nullptr || index < 0 || index >= ps.unitCapacity) return nullptr;
  return &ps.unitTable[index];
}

void openUnit(PortState& ps, CommandRecord& record) {
  plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
  writeCounterNames(ps.statistics);
  const UnitOpenBlock* block = static_cast<const UnitOpenBlock*>(record.data);
  if (block == nullptr) {
    failRecord(record, err::kNotSupported);
    return;
  }
  std::uint8_t address[kUnitAddressBytes];
  parseUnitAddress(block->addressText, address);
  const std::uint32_t option = parseUnitOption(block->optionText);
  if (option > 1) {
    failRecord(record, err::kBadUnit);
    return;
  }
  std::int32_t slot = -1;
  for (std::int32_t i = 0; i < ps.unitCapacity && ps.unitTable != nullptr; ++i) {
    const UnitRecord& u = ps.unitTable[i];
    if (!(u.flags & kUnitOnline) || std::memcmp(u.unitAddress, address, kUnitAddressBytes) == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    failRecord(record, err::kNoFreeUnit);
    return;
  }
  UnitRecord& u = ps.unitTable[slot];
  std::memcpy(u.unitAddress, address, kUnitAddressBytes);
  u.errorCount = 0;
  u.addressBase = static_cast<std::int16_t>(option);
  u.flags |= kUnitOnline;
  u.channel = ps.channelIndex;
  u.readLimit = settings().maxBits.load() / 8;
  record.unit = static_cast<std::int16_t>(slot);
  queueRequest(ps, record);
}

void queueRequest(PortState& ps, CommandRecord& record) {
  plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
  const UnitRecord* u = unitAt(ps, record.unit);
  if (u == nullptr || !(u->flags & kUnitOnline)) {
    failRecord(record, err::kBadUnit);
    return;
  }
  const std::uint8_t command = loadCommand(record);
  if (command == 3 || command == 17) makeProbe(record);
  ctRegion().queueAppend(&ps.pendingQueue, &record);
  if (ps.phase == kPhaseIdle) scheduleSend(ps);
}

}  // namespace zelk
