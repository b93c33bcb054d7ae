// The Modbus CRC-16 of request and answer frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvan {

// Initial value 0xFFFF, each byte XORed into the low byte, eight shifts right per byte with the
// reflected polynomial 0xA001, no final XOR. The frame stores it low byte first.
std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t length);

}  // namespace orvan
