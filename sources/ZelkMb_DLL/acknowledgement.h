// The acknowledgement of the RTU's alarms: one register write.
#pragma once

#include <cstdint>

namespace zelkmb {

constexpr std::uint32_t kAckRegister = 0x5618;
constexpr std::int32_t kAckValue = 0x0081;

// Writes kAckValue to kAckRegister; 1 when the RTU took it, else 0.
std::int32_t AcqSlaveAlarmes(std::int32_t channel, std::int32_t station);

}  // namespace zelkmb
