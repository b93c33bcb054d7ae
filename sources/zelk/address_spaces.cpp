// The address spaces, block limits and reference texts.
#include "address_spaces.h"

#include <cstdio>

namespace zelk {

// Looks up the reference prefix and unit width of a space, and builds the block limits and
// reference texts from that lookup. Both builders call addressSpaceEntry first and return false
// when it finds no entry. Bits above the low four are ignored, so 0x13 selects the same entry as
// 3.
bool addressSpaceEntry(std::int32_t space, AddressSpaceEntry* entry) {
  switch (space & 0xF) {
    case kSpaceCoils:
      *entry = {'0', 1};
      return true;
    case kSpaceDiscreteInputs:
      *entry = {'1', 1};
      return true;
    case kSpaceHoldingRegisters:
      *entry = {'4', 16};
      return true;
    case kSpaceInputRegisters:
      *entry = {'3', 16};
      return true;
    default:
      return false;
  }
}

bool isRegisterSpace(std::int32_t space) {
  const std::int32_t s = space & 0xF;
  return s == kSpaceHoldingRegisters || s == kSpaceInputRegisters;
}

bool blockLimits(std::int32_t space, std::int16_t unitBits, std::int16_t maxBits,
                 std::int16_t out[3]) {
  AddressSpaceEntry e{};
  if (!addressSpaceEntry(space, &e)) {
    out[0] = 1;
    out[1] = 1;
    return false;
  }
  const std::int32_t bits = unitBits > 0 ? unitBits : e.bitsPerUnit;
  out[0] = static_cast<std::int16_t>(bits);
  out[1] = static_cast<std::int16_t>(maxBits / bits);
  // Writes are capped at 960 bits unless maxBits is lower: with 16-bit units and maxBits 2000 the
  // limits are 125 units per read and 60 per write.
  out[2] = maxBits < 960 ? out[1] : static_cast<std::int16_t>(960 / bits);
  return true;
}

bool referenceText(std::int32_t space, std::int16_t unitBits, std::int32_t address, char out[7]) {
  AddressSpaceEntry e{};
  if (!addressSpaceEntry(space, &e)) return false;
  std::int64_t a = address;
  // Bit address 35 with unitBits 1 in the holding registers becomes 35 / 16 = 2, then 3 after the
  // step to one-based numbers: "400003".
  if (e.bitsPerUnit != unitBits) a /= e.bitsPerUnit;
  a += 1;
  // The five lowest decimal digits of the number (of its magnitude when negative).
  const unsigned digits = static_cast<unsigned>((a < 0 ? -a : a) % 100000);
  std::snprintf(out, 7, "%c%05u", e.prefix, digits);
  return true;
}

}  // namespace zelk
