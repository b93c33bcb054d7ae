// Modbus CRC-16, table driven.
#include "iohost/crc16.h"

#include <array>

namespace iohost {
namespace {

// Computes the CRC a byte at a time from a 256-entry table, built once on the first call by
// shifting each index through eight bits.
std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                       : static_cast<std::uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

}  // namespace

std::uint16_t modbusCrc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t initial) {
  static const std::array<std::uint16_t, 256> table = makeTable();
  std::uint16_t crc = initial;
  for (std::size_t i = 0; i < length; ++i) {
    // From 0xFFFF, byte 0x01 selects entry 0xFE (0x8081), and 0x00FF ^ 0x8081 gives 0x807E.
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFFu]);
  }
  return crc;
}

}  // namespace iohost
