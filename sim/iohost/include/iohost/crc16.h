// The Modbus CRC-16 the host computes for the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iohost {

// CRC-16 with the reflected polynomial 0xA001 from the given start value; a Modbus RTU frame
// carries the result low byte first.
std::uint16_t modbusCrc16(const std::uint8_t* bytes, std::size_t length,
                          std::uint16_t initial = 0xFFFF);

}  // namespace iohost
