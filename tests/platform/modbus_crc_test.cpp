// The table-driven Modbus CRC-16: known frames, and the bit-by-bit definition on every length.
#include "platform/modbus_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The definition: eight shifts per byte with the reflected polynomial.
std::uint16_t bitByBit(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

TEST(ModbusCrc, KnownFrames) {
  struct Case {
    std::vector<std::uint8_t> frame;
    std::uint16_t crc;  // sent low byte first
  };
  const Case cases[] = {
      {{}, 0xFFFF},
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},  // 01 03 00 00 00 0A C5 CD
      {{0x01, 0x06, 0x56, 0x18, 0x00, 0x81}, 0x25D8},  // the acknowledgement, D8 25
      {{0x01, 0x83, 0x02}, 0xF1C0},                    // exception 2, C0 F1
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::modbusCrc16(c.frame.data(), c.frame.size()), c.crc) << c.frame.size();
  }
}

TEST(ModbusCrc, EqualsTheBitByBitDefinitionOnEveryLength) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(300);
  for (int round = 0; round < 20; ++round) {
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      ASSERT_EQ(plat::modbusCrc16(bytes.data(), n), bitByBit(bytes.data(), n)) << n;
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t one = static_cast<std::uint8_t>(b);
    EXPECT_EQ(plat::modbusCrc16(&one, 1), bitByBit(&one, 1)) << b;
  }
}

}  // namespace
