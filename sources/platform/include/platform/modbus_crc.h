// The Modbus CRC-16 (initial 0xFFFF, reflected polynomial 0xA001, no final XOR; frames carry it
// low byte first), one table-driven implementation for the RTU library and the RTU simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// The CRC of `length` bytes; one table look-up per byte.
std::uint16_t modbusCrc16(const std::uint8_t* bytes, std::size_t length);

}  // namespace plat
