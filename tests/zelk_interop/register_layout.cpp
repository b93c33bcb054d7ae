// The register layouts of the host's values, computed independently of the driver.
#include "register_layout.h"

#include <cstring>

namespace zelk_interop {
namespace {

// Only the low 16 bits of r take part: 0x3F80 becomes 0x803F.
std::uint16_t swapBytes(std::uint32_t r) {
  return static_cast<std::uint16_t>(((r & 0xFF) << 8) | ((r >> 8) & 0xFF));
}

// Shifting rather than copying memory gives least significant byte first on any machine: 0xFFFE
// with 2 bytes appends FE FF.
void appendLe(HostBytes* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Puts decimal digit k into nibble k, lowest digit first: 1234 gives 4, then 0x30, 0x200 and
// 0x1000, together 0x1234. Digits beyond the given number are dropped.
std::uint32_t nibblesOf(std::uint32_t value, int digits) {
  std::uint32_t out = 0;
  for (int k = 0; k < digits; ++k) {
    out |= (value % 10) << (4 * k);
    value /= 10;
  }
  return out;
}

}  // namespace

// The keys match those InteropRig::start has defaults for, so each of these replaces a default.
// name is left out because it only labels the test.
std::map<std::string, std::string> OrderSettings::ini() const {
  return {{"FloatMode", std::to_string(floatMode)},
          {"LongDataType", std::to_string(longDataType)},
          {"SendBCDSwap", std::to_string(sendBcdSwap)},
          {"StringReverse", std::to_string(stringReverse)},
          {"RegisterBitReverse", std::to_string(registerBitReverse)}};
}

// googletest finds this by argument-dependent lookup and uses it to show the parameter in its
// output instead of raw bytes.
void PrintTo(const OrderSettings& s, std::ostream* os) {
  *os << "FloatMode " << s.floatMode << ", LongDataType " << s.longDataType << ", SendBCDSwap "
      << s.sendBcdSwap << ", StringReverse " << s.stringReverse << ", RegisterBitReverse "
      << s.registerBitReverse;
}

// In the usual A B C D names of 32-bit orders (A the most significant byte): FloatMode 1 is
// A B C D, 0 (and any other) C D A B, 2 D C B A, 3 B A D C.
Registers floatRegisters(float value, int floatMode) {
  std::uint32_t bits = 0;
  // Copies the bit pattern, where a cast would convert the number. 1.0f gives 0x3F800000, so ab is
  // 0x3F80 and cd is 0; mode 2 then returns 0x0000, 0x803F.
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint16_t ab = static_cast<std::uint16_t>(bits >> 16);
  const std::uint16_t cd = static_cast<std::uint16_t>(bits);
  switch (floatMode) {
    case 1:
      return {ab, cd};
    case 2:
      return {swapBytes(cd), swapBytes(ab)};
    case 3:
      return {swapBytes(ab), swapBytes(cd)};
    default:
      return {cd, ab};
  }
}

// Types 1 and 3 send the binary halves; the others split the value at 10000. 123456 is 0x0001 and
// 0xE240 in binary, but 12 and 3456 (0x000C and 0x0D80) when split.
Registers longRegisters(std::int32_t value, int longDataType) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const std::uint16_t high = static_cast<std::uint16_t>(v >> 16);
  const std::uint16_t low = static_cast<std::uint16_t>(v);
  // The quotient fits 16 bits only up to 655359999. A negative value turns into a large unsigned
  // one here and loses its upper part, so the split types are for non-negative values below that
  // limit.
  const std::uint16_t tenThousands = static_cast<std::uint16_t>(v / 10000);
  const std::uint16_t units = static_cast<std::uint16_t>(v % 10000);
  switch (longDataType) {
    case 1:
      return {high, low};
    case 2:
      return {units, tenThousands};
    case 3:
      return {low, high};
    default:
      return {tenThousands, units};
  }
}

Registers bcd16Register(std::uint16_t value, int sendBcdSwap) {
  // Keeps the last four decimal digits, all that a register's four nibbles can hold. 7 becomes
  // 0x0007, or 0x0700 when sendBcdSwap is 0.
  const std::uint16_t plain = static_cast<std::uint16_t>(nibblesOf(value % 10000, 4));
  return {sendBcdSwap != 0 ? plain : swapBytes(plain)};
}

Registers bcd32Registers(std::uint32_t value) {
  // Eight digits fill both registers, the upper four first: 12345678 gives 0x1234, 0x5678. No
  // order setting enters into it.
  const std::uint32_t n = nibblesOf(value % 100000000, 8);
  return {static_cast<std::uint16_t>(n >> 16), static_cast<std::uint16_t>(n)};
}

Registers textRegisters(const std::string& text, int stringReverse) {
  std::string bytes = text;
  // The NUL is added before the length is made even: "ABCD" grows to 5 and then 6 bytes, three
  // registers, while "XYZ" is 4 bytes with its NUL and needs no padding. An empty text still takes
  // one register of 0.
  bytes.push_back('\0');
  if (bytes.size() % 2 != 0) bytes.push_back('\0');
  Registers out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint8_t c0 = static_cast<std::uint8_t>(bytes[i]);
    const std::uint8_t c1 = static_cast<std::uint8_t>(bytes[i + 1]);
    // With stringReverse set the first character is the high byte, so "AB" gives 0x4142; otherwise
    // it gives 0x4241.
    out.push_back(stringReverse != 0 ? static_cast<std::uint16_t>(c0 << 8 | c1)
                                     : static_cast<std::uint16_t>(c1 << 8 | c0));
  }
  return out;
}

HostBytes int16Host(const std::vector<std::int16_t>& values) {
  HostBytes out;
  for (std::int16_t v : values) appendLe(&out, static_cast<std::uint16_t>(v), 2);
  return out;
}

HostBytes floatHost(const std::vector<float>& values) {
  HostBytes out;
  for (float f : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    appendLe(&out, bits, 4);
  }
  return out;
}

// The cast keeps the two's complement pattern of negative values; 123456 becomes 40 E2 01 00.
HostBytes int32Host(const std::vector<std::int32_t>& values) {
  HostBytes out;
  for (std::int32_t v : values) appendLe(&out, static_cast<std::uint32_t>(v), 4);
  return out;
}

HostBytes uint16Host(const std::vector<std::uint16_t>& values) {
  HostBytes out;
  for (std::uint16_t v : values) appendLe(&out, v, 2);
  return out;
}

HostBytes uint32Host(const std::vector<std::uint32_t>& values) {
  HostBytes out;
  for (std::uint32_t v : values) appendLe(&out, v, 4);
  return out;
}

HostBytes bcd16Read(const Registers& registers) {
  HostBytes out;
  for (std::uint16_t r : registers) {
    // Weights the nibbles as decimal digits without undoing a byte swap: 0x1234 reads as 1234,
    // 0x3412 as 3412.
    const std::uint32_t v =
        1000u * (r >> 12) + 100u * ((r >> 8) & 0xF) + 10u * ((r >> 4) & 0xF) + (r & 0xFu);
    appendLe(&out, v, 2);
  }
  return out;
}

// Reverses textRegisters when given the same stringReverse. The NUL and any padding stay in the
// result, so "ABCD" comes back as six bytes.
HostBytes textRead(const Registers& registers, int stringReverse) {
  HostBytes out;
  for (std::uint16_t r : registers) {
    const std::uint8_t high = static_cast<std::uint8_t>(r >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(r);
    out.push_back(stringReverse != 0 ? high : low);
    out.push_back(stringReverse != 0 ? low : high);
  }
  return out;
}

// Only 1 selects the direct order; any other value counts from the top, so element 13 is then bit
// 2. element must be 0 to 15, and callers reduce larger numbers first.
int registerBit(int element, int registerBitReverse) {
  return registerBitReverse == 1 ? element : 15 - element;
}

HostBytes bitsOfRegisters(const Registers& registers, int registerBitReverse) {
  std::vector<std::uint8_t> bits;
  for (std::uint16_t r : registers) {
    // Element 0 of the first register comes first. 0x0F0F therefore packs to F0 F0 with
    // registerBitReverse 0 and to 0F 0F with 1.
    for (int k = 0; k < 16; ++k) bits.push_back((r >> registerBit(k, registerBitReverse)) & 1);
  }
  return packBits(bits);
}

HostBytes packBits(const std::vector<std::uint8_t>& bits) {
  // Rounds up to whole bytes and leaves the unused high bits of the last one 0: ten bits take two
  // bytes.
  HostBytes out((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != 0) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1u << (i % 8)));
  }
  return out;
}

}  // namespace zelk_interop
