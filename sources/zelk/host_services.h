// Calls of the host's service entry (timers and time). Until command 0 has delivered the entry,
// no call is made: creating a timer fails (-1) and both time services give 0.
#pragma once

#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

constexpr std::int16_t kNoTimer = -1;

std::int16_t createTimer(std::int16_t channel, ChannelFunction handler);
void armTimer(std::int16_t handle, std::int32_t duration);
void disarmTimer(std::int16_t handle);
void deleteTimer(std::int16_t handle);
std::int32_t hostTime();
std::int32_t hostElapsed(std::int32_t since);

}  // namespace zelk
