// The alarm upload: every alert the RTU holds, oldest first, one line each.
#pragma once

#include <cstdint>

namespace zelkmb {

// Writes Zelk_Alarm.txt; 1 when the file was written, else 0.
std::int32_t TransferAlarme(std::int32_t channel, std::int32_t station);

}  // namespace zelkmb
