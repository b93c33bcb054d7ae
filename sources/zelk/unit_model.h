// Units: parsing a unit's address and option texts, finding a UnitRecord and filling one
// (command 3). Queueing a unit's requests is request_queue.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

constexpr std::size_t kUnitAddressBytes = 5;
// Longest address or option text the parser looks at; the rest of a longer text is ignored.
constexpr std::size_t kMaxUnitText = 255;

// The address text as five bytes (byte 0 the Modbus slave address).
void parseUnitAddress(const char* text, std::uint8_t out[kUnitAddressBytes]);
// The number formed by the trailing digits of the option text, modulo 65536 (0 without digits).
std::uint32_t parseUnitOption(const char* text);

// The UnitRecord with that index, or nullptr when the index is outside the table.
UnitRecord* unitAt(PortState& ps, std::int32_t index);

// Command 3: fills a unit slot and queues the unit's probe.
void openUnit(PortState& ps, CommandRecord& record);

}  // namespace zelk
