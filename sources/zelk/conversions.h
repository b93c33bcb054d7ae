// Conversions between the host's value layout and Modbus coils and registers.
//
// Host layout by dataType: 0 bits (element i in byte i / 8, bit i mod 8), 1 16-bit integers,
// 2 32-bit floats, 3 BCD16 numbers 0..9999 (16-bit), 4 32-bit integers, 5 BCD32 numbers
// 0..99999999 (32-bit), 6 not supported, 7 text. Host values are little-endian; registers travel
// high byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings.h"

namespace zelk {

enum DataType : std::uint8_t {
  kTypeBits = 0,
  kTypeInt16 = 1,
  kTypeFloat = 2,
  kTypeBcd16 = 3,
  kTypeInt32 = 4,
  kTypeBcd32 = 5,
  kTypeText = 7,
};

// Entry i is i with bit j moved to bit 7 - j.
std::uint8_t bitReverse(std::uint8_t value);

// Whether values of the type can be converted (types 0 to 5 and 7; 6 and above 7 cannot).
bool isKnownDataType(std::uint8_t dataType);

// Write side for types 1 to 5: converts the `bytes` host bytes at `host` into `bytes` wire bytes.
// A trailing part of a 32-bit value (a byte count that is not a multiple of 4) is converted from
// the host bytes that exist, zero-filled, and only its first bytes are sent; nothing is read
// beyond `bytes`. Returns false for a type that has no register form here.
bool encodeValues(std::uint8_t dataType, const std::uint8_t* host, std::size_t bytes,
                  std::uint8_t* wire, const ConversionSettings& s);

// Write side for text: `length` text bytes (followed, on the wire, by zero bytes up to
// `wireBytes`) in pairs, each pair exchanged unless StringReverse is set.
void encodeText(const char* text, std::size_t length, std::uint8_t* wire, std::size_t wireBytes,
                const ConversionSettings& s);

// Read side: converts `bytes` wire bytes into the host buffer. `registerSpace` tells bits read
// from registers from bits read from coils or discrete inputs. Returns false for a type that is
// not supported (the host buffer is then left alone).
bool decodeValues(std::uint8_t dataType, bool registerSpace, const std::uint8_t* wire,
                  std::size_t bytes, std::uint8_t* host, const ConversionSettings& s);

// The bit merge of a bit write into holding registers: `image` holds the registers that cover
// elements `address` .. `address` + `count` - 1 (high byte first, `imageBytes` bytes); each
// element's bit from `hostBits` replaces its register bit, all other bits stay.
void mergeBits(std::uint8_t* image, std::size_t imageBytes, std::int32_t address,
               std::int32_t count, const std::uint8_t* hostBits, bool registerBitReverse);

}  // namespace zelk
