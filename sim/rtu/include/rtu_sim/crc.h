// Modbus CRC-16 of the simulated RTUs (initial 0xFFFF, reflected polynomial 0xA001, sent low byte
// first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtusim {

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t size);
// Appends the check bytes, low byte first.
void appendCrc(std::vector<std::uint8_t>* frame);
// True when the last two bytes are the check bytes of the ones before them.
bool crcMatches(const std::uint8_t* frame, std::size_t size);

}  // namespace rtusim
