// Units: their address and option texts, their slots in the unit table and opening one.
#include "unit_model.h"

#include <cstring>

#include "channel_table.h"
#include "completion.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "request_queue.h"
#include "statistics.h"

namespace zelk {

namespace {

// Turns a unit's address and option texts into numbers and gives the unit a slot in the port's
// table. openUnit parses both texts first and fails the record before it touches a slot if the
// option is above 1. It then fills a slot under the channel's lock, stores the slot's index in the
// record and queues it; unitAt turns such an index back into the slot.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t boundedLength(const char* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (n < kMaxUnitText && text[n] != '\0') ++n;
  return n;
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
      // Wraps at each digit, so 300 grows as 3, 30, 300 and is stored as 44.
      out[current] = static_cast<std::uint8_t>((out[current] * 10 + (text[i] - '0')) % 256);
    } else {
      // One non-digit ends a field: "1.2" gives 1, 2, 0, 0, 0 and "1..2" gives 1, 0, 2, 0, 0. Text
      // after the fifth field is dropped.
      if (current + 1 >= kUnitAddressBytes) break;
      ++current;
    }
  }
}

std::uint32_t parseUnitOption(const char* text) {
  const std::size_t n = boundedLength(text);
  // Walks back from the end, so "A12" gives 12, but "12 " gives 0 because its last character is no
  // digit.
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
    // All five bytes are compared, so "1" and "1.0" name the same unit.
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
  // Must be set before the record is queued, since the index ties the request to its slot.
  record.unit = static_cast<std::int16_t>(slot);
  queueRequest(ps, record);
}

}  // namespace zelk
