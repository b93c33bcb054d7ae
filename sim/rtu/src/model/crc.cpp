// Modbus CRC-16 of the frames the simulated RTUs receive and send.
#include "rtu_sim/crc.h"

namespace rtusim {

// Takes each byte low bit first, hence the right shifts and the reversed polynomial 0xA001. Empty
// input returns 0xFFFF.
std::uint16_t crc16(const std::uint8_t* bytes, std::size_t size) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

// The low byte goes first: 0x1234 is appended as 0x34, 0x12.
void appendCrc(std::vector<std::uint8_t>* frame) {
  std::uint16_t crc = crc16(frame->data(), frame->size());
  frame->push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame->push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcMatches(const std::uint8_t* frame, std::size_t size) {
  // At least one content byte must precede the check bytes; this also keeps size - 2 from
  // wrapping.
  if (size < 3) return false;
  std::uint16_t crc = crc16(frame, size - 2);
  return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

}  // namespace rtusim
