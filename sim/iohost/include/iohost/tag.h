// Tags as the SCADA host's users write them ("400001" references with a data type) and the
// blocks of address units a read or write of them asks the driver for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iohost {

// The value types of a record's `dataType`.
enum DataType : std::uint8_t {
  kDigital = 0,  // bits
  kInteger = 1,  // 16-bit signed integers
  kReal = 2,     // 32-bit floats
  kBcd = 3,      // 0..9999 as 4 BCD digits
  kLong = 4,     // 32-bit signed integers
  kLongBcd = 5,  // 0..99999999 as 8 BCD digits
  kString = 7,   // text, two characters per register
};

// Address spaces of a record's `space`.
enum Space : std::int32_t {
  kCoils = 1,
  kDiscreteInputs = 2,
  kHoldingRegisters = 3,
  kInputRegisters = 4
};

// What a read or write record asks for.
struct IoBlock {
  std::int32_t space = kHoldingRegisters;
  std::int32_t address = 0;  // first address unit, 0-based
  std::int16_t count = 1;    // address units
  std::int16_t unitBits = 16;
  std::uint8_t dataType = kInteger;
  // Bytes of the host's value buffer for a read: count x unitBits / 8, at least 1.
  std::size_t readBytes() const;
};

// A tag: "400001:int", "300010:real[2]", "000017:bit", "000017:bit[8]", "400006.3:bit",
// "400020:string[10]". The reference is the space digit (0 coils, 1 discrete inputs, 3 input
// registers, 4 holding registers) and a 5-digit 1-based number; ".b" picks bit b (0..15) of a
// register. Types: bit, int, real, bcd, long, longbcd, string; [n] is the number of elements
// (characters for a string), 1 when left out.
struct Tag {
  std::string text;  // as given
  std::int32_t space = kHoldingRegisters;
  std::int32_t number = 1;  // 1-based reference number
  int bit = -1;             // bit of a register, -1 when none
  std::uint8_t dataType = kInteger;
  int elements = 1;
};

bool parseTag(const std::string& text, Tag* out, std::string* error);
const char* dataTypeName(std::uint8_t dataType);

// The block a read of the tag asks for. Bits are read as whole bytes (coils and inputs) or
// whole registers, because the driver frames bit reads in bytes; *firstBit is the tag's first
// bit inside the block.
IoBlock readBlockOf(const Tag& tag, int* firstBit);
// The block a write of the tag asks for (bits: exactly the tag's bits).
IoBlock writeBlockOf(const Tag& tag);

// The tag's values from a read's host buffer, as text ("12", "1.5", "0 1 1", "ABC").
std::string formatValues(const Tag& tag, const std::uint8_t* data, std::size_t size, int firstBit);
// Host buffer of a write from value text (space-separated values; a string's text as is).
bool encodeValues(const Tag& tag, const std::string& text, std::vector<std::uint8_t>* out,
                  std::string* error);

}  // namespace iohost
