// The Modbus CRC-16 of request and answer frames (polynomial 0xA001, bit by bit).
#include "engine/modbus_crc.h"

namespace orvan {

std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      const bool out = (crc & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (out) crc = static_cast<std::uint16_t>(crc ^ 0xA001);
    }
  }
  return crc;
}

}  // namespace orvan
