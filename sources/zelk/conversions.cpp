// Conversions between the host's value layout and Modbus coils and registers.
#include "conversions.h"

#include <array>
#include <cstring>

namespace zelk {

namespace {

// Converts values between the little-endian host layout and big-endian Modbus registers, and
// merges host bits into a register image. encodeValues and decodeValues choose by data type:
// 16-bit types are handled in byte pairs, 32-bit types pass through encode32 and decode32 four
// bytes at a time. Text to send has its own function, encodeText. No state is kept between calls;
// the options come in with each call and the tables are constant.
constexpr std::array<std::uint8_t, 256> makeBitReverseTable() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int j = 0; j < 8; ++j) {
      // Bit j moves to bit 7 - j, so 0x06 becomes 0x60.
      if (i & (1 << j)) r |= 1 << (7 - j);
    }
    t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kBitReverseTable = makeBitReverseTable();

// Byte order of a float on the wire by FloatMode: wire byte i is host byte kFloatOrder[mode][i].
// Each order is its own inverse, so the read side uses the same table.
constexpr int kFloatOrder[4][4] = {{1, 0, 3, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}, {2, 3, 0, 1}};
// A mode outside 1 to 3 falls back to order 0, which also keeps the index inside kFloatOrder.
int floatModeIndex(std::int32_t mode) {
  return (mode >= 1 && mode <= 3) ? mode : 0;
}

std::uint16_t get16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32le(std::uint8_t* p, std::uint32_t v) {
  put16le(p, v);
  put16le(p + 2, v >> 16);
}
std::uint16_t get16be(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put16be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Only the four lowest decimal digits are kept. 1234 gives 0x1234 when plain, otherwise 0x3412
// with the two bytes exchanged.
std::uint16_t bcd16Register(std::uint16_t v, bool plain) {
  unsigned d0 = v % 10, d1 = v / 10 % 10, d2 = v / 100 % 10, d3 = v / 1000 % 10;
  if (plain) return static_cast<std::uint16_t>(d3 << 12 | d2 << 8 | d1 << 4 | d0);
  return static_cast<std::uint16_t>(d1 << 12 | d0 << 8 | d3 << 4 | d2);
}

// Works from the highest nibble down, so 0x1234 with 4 digits gives 1234. Nibbles above 9 are not
// rejected: 0x1A counts as 10 + 10 = 20.
std::uint32_t bcdNibblesValue(std::uint32_t nibbles, int digits) {
  std::uint32_t value = 0;
  for (int k = digits - 1; k >= 0; --k) value = value * 10 + ((nibbles >> (4 * k)) & 0xF);
  return value;
}

// The two registers of a 32-bit integer by LongDataType.
void longRegisters(std::uint32_t v, std::int32_t mode, std::uint32_t* first,
                   std::uint32_t* second) {
  // 123456 splits into 1 and 57920 in mode 1, and into 12 and 3456 in the default mode; modes 3
  // and 2 hold the same pairs in the opposite order. The decimal quotient fits a 16-bit register
  // only for values below 655360000.
  switch (mode) {
    case 1:
      *first = v >> 16, *second = v & 0xFFFF;
      break;
    case 2:
      *first = v % 10000, *second = v / 10000;
      break;
    case 3:
      *first = v & 0xFFFF, *second = v >> 16;
      break;
    default:
      *first = v / 10000, *second = v % 10000;
      break;
  }
}

std::uint32_t longFromRegisters(std::uint32_t r0, std::uint32_t r1, std::int32_t mode) {
  // Must mirror longRegisters mode by mode: registers 12 and 3456 in the default mode give 123456
  // again.
  switch (mode) {
    case 1:
      return r0 * 65536u + r1;
    case 2:
      return r1 * 10000u + r0;
    case 3:
      return r1 * 65536u + r0;
    default:
      return r0 * 10000u + r1;
  }
}

// One 32-bit value, host bytes to wire bytes.
void encode32(std::uint8_t dataType, const std::uint8_t* host, std::uint8_t* wire,
              const ConversionSettings& s) {
  if (dataType == kTypeFloat) {
    const int* order = kFloatOrder[floatModeIndex(s.floatMode)];
    // For 1.0, host bytes 00 00 80 3F, order 0 sends 00 00 3F 80 and order 1 sends 3F 80 00 00.
    for (int i = 0; i < 4; ++i) wire[i] = host[order[i]];
    return;
  }
  std::uint32_t v = get32le(host);
  if (dataType == kTypeInt32) {
    std::uint32_t first = 0, second = 0;
    longRegisters(v, s.longDataType, &first, &second);
    put16be(wire, first);
    put16be(wire + 2, second);
    return;
  }
  std::uint32_t bcd = 0;  // kTypeBcd32: eight digits, higher ones dropped
  // Decimal digit k lands in nibble k, so 12345678 becomes 0x12345678.
  for (int k = 7; k >= 0; --k) {
    std::uint32_t power = 1;
    for (int j = 0; j < k; ++j) power *= 10;
    bcd |= (v / power % 10) << (4 * k);
  }
  put16be(wire, bcd >> 16);
  // put16be stores only the low 16 bits, so bcd needs no mask.
  put16be(wire + 2, bcd);
}

// One 32-bit value, wire bytes to host bytes.
void decode32(std::uint8_t dataType, const std::uint8_t* wire, std::uint8_t* host,
              const ConversionSettings& s) {
  if (dataType == kTypeFloat) {
    const int* order = kFloatOrder[floatModeIndex(s.floatMode)];
    // Bytes are written while others are still to be read, so host and wire must be separate
    // buffers.
    for (int i = 0; i < 4; ++i) host[i] = wire[order[i]];
    return;
  }
  std::uint32_t r0 = get16be(wire), r1 = get16be(wire + 2);
  if (dataType == kTypeInt32) {
    put32le(host, longFromRegisters(r0, r1, s.longDataType));
  } else {
    put32le(host, bcdNibblesValue(r0 << 16 | r1, 8));
  }
}

void exchangePairs(const std::uint8_t* in, std::size_t bytes, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 1 < bytes; i += 2) {
    // Both bytes are read before either is written, which lets encodeText pass the same buffer as
    // input and output.
    std::uint8_t a = in[i], b = in[i + 1];
    out[i] = b;
    out[i + 1] = a;
  }
  // An odd last byte has no partner and is copied unchanged.
  if (i < bytes) out[i] = in[i];
}

}  // namespace

std::uint8_t bitReverse(std::uint8_t value) {
  return kBitReverseTable[value];
}

bool encodeValues(std::uint8_t dataType, const std::uint8_t* host, std::size_t bytes,
                  std::uint8_t* wire, const ConversionSettings& s) {
  // Bits and text are refused here with wire untouched.
  switch (dataType) {
    case kTypeInt16:
      exchangePairs(host, bytes, wire);
      return true;
    case kTypeBcd16: {
      std::size_t i = 0;
      for (; i + 1 < bytes; i += 2)
        put16be(wire + i, bcd16Register(get16le(host + i), s.sendBcdSwap != 0));
      // Half a value cannot form a BCD register, so an odd last byte is sent as 0.
      if (i < bytes) wire[i] = 0;
      return true;
    }
    case kTypeFloat:
    case kTypeInt32:
    case kTypeBcd32: {
      std::size_t i = 0;
      for (; i + 4 <= bytes; i += 4) encode32(dataType, host + i, wire + i, s);
      if (i < bytes) {
        // One to three leftover bytes are padded with zeros to a whole value, and only as many
        // encoded bytes are copied out, so nothing is written past the given length.
        std::uint8_t value[4] = {0, 0, 0, 0}, out[4];
        std::memcpy(value, host + i, bytes - i);
        encode32(dataType, value, out, s);
        std::memcpy(wire + i, out, bytes - i);
      }
      return true;
    }
    default:
      return false;
  }
}

void encodeText(const char* text, std::size_t length, std::uint8_t* wire, std::size_t wireBytes,
                const ConversionSettings& s) {
  // Short text is filled up with zeros and long text is cut at wireBytes. With the exchange below,
  // "ABC" in 4 bytes goes out as 42 41 00 43.
  for (std::size_t i = 0; i < wireBytes; ++i) {
    wire[i] = i < length ? static_cast<std::uint8_t>(text[i]) : 0;
  }
  if (s.stringReverse == 0) exchangePairs(wire, wireBytes, wire);
}

bool isKnownDataType(std::uint8_t dataType) {
  // Any number up to kTypeBcd32 passes, so a type added in that range also needs its cases in
  // encodeValues and decodeValues.
  return dataType <= kTypeBcd32 || dataType == kTypeText;
}

bool decodeValues(std::uint8_t dataType, bool registerSpace, const std::uint8_t* wire,
                  std::size_t bytes, std::uint8_t* host, const ConversionSettings& s) {
  switch (dataType) {
    case kTypeBits:
      if (!registerSpace) {
        std::memmove(host, wire, bytes);
      } else if (s.registerBitReverse == 1) {
        // Exchanging the bytes puts register bit 0 into host bit 0: wire 00 01 becomes 01 00. The
        // other branch puts register bit 15 there: wire 80 00 becomes 01 00.
        exchangePairs(wire, bytes, host);
      } else {
        for (std::size_t i = 0; i < bytes; ++i) host[i] = bitReverse(wire[i]);
      }
      return true;
    case kTypeInt16:
      exchangePairs(wire, bytes, host);
      return true;
    case kTypeBcd16: {
      // An incomplete value at the end is skipped and its host bytes stay as they were; the 32-bit
      // loop below does the same.
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        put16le(host + i, bcdNibblesValue(get16be(wire + i), 4));
      }
      return true;
    }
    case kTypeFloat:
    case kTypeInt32:
    case kTypeBcd32:
      for (std::size_t i = 0; i + 4 <= bytes; i += 4) decode32(dataType, wire + i, host + i, s);
      return true;
    case kTypeText:
      if (s.stringReverse == 0) {
        exchangePairs(wire, bytes, host);
      } else {
        std::memmove(host, wire, bytes);
      }
      return true;
    default:
      return false;
  }
}

void mergeBits(std::uint8_t* image, std::size_t imageBytes, std::int32_t address,
               std::int32_t count, const std::uint8_t* hostBits, bool registerBitReverse) {
  // The image begins at the register that contains address, so only the offset within that
  // register matters. Address 30 with count 4 fills the last two positions of the first register
  // and the first two of the next.
  const std::uint32_t s = static_cast<std::uint32_t>(address) & 15u;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t ui = static_cast<std::uint32_t>(i);
    const bool bit = (hostBits[ui / 8] >> (ui % 8)) & 1u;
    const std::uint32_t reg = (s + ui) / 16;
    const std::uint32_t inReg = (s + ui) % 16;
    const std::uint32_t regBit = registerBitReverse ? inReg : 15 - inReg;
    // Registers lie high byte first. For address 18 the first bit has inReg 2: with
    // registerBitReverse it is bit 2, byte 1, mask 0x04; without it, bit 13, byte 0, mask 0x20.
    const std::size_t byte = 2 * reg + (regBit >= 8 ? 0 : 1);
    // The merge ends at the first bit outside the image; bits merged before it remain.
    if (byte >= imageBytes) return;
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (regBit % 8));
    // Only the masked bit changes, so neighbouring bits outside the requested range keep their
    // values from the image.
    image[byte] = bit ? static_cast<std::uint8_t>(image[byte] | mask)
                      : static_cast<std::uint8_t>(image[byte] & ~mask);
  }
}

}  // namespace zelk
