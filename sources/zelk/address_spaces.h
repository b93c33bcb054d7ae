// The address spaces a request can name, and the answers built from them: block limits
// (command 9) and reference texts (command 13).
#pragma once

#include <cstdint>

namespace zelk {

enum AddressSpace : std::int32_t {
  kSpaceCoils = 1,
  kSpaceDiscreteInputs = 2,
  kSpaceHoldingRegisters = 3,
  kSpaceInputRegisters = 4,
};

struct AddressSpaceEntry {
  char prefix;               // first character of a reference text
  std::int16_t bitsPerUnit;  // 1 for bit spaces, 16 for register spaces
};

// The entry of the space in the low 4 bits of `space`; false for spaces 0 and 5 to 15.
bool addressSpaceEntry(std::int32_t space, AddressSpaceEntry* entry);
bool isRegisterSpace(std::int32_t space);

// Command 9: writes [unit bits, most units per read, most units per write]; false (and
// [1, 1, untouched]) when the space is not supported. A `unitBits` of 0 or less is taken as the
// space's own bits per unit.
bool blockLimits(std::int32_t space, std::int16_t unitBits, std::int16_t maxBits,
                 std::int16_t out[3]);

// Command 13: writes the reference text ("400001") into `out` (at least 7 bytes); false when the
// space is not supported (the buffer is then untouched).
bool referenceText(std::int32_t space, std::int16_t unitBits, std::int32_t address, char out[7]);

}  // namespace zelk
