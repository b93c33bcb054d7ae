// Calls of the host's service entry.
#include "host_services.h"

#include "driver_state.h"

namespace zelk {

// Each wrapper copies the host's entry into a local, tests that copy and calls through it, so the
// pointer tested is the pointer called.
std::int16_t createTimer(std::int16_t channel, ChannelFunction handler) {
  HostServiceEntry entry = hostServiceEntry();
  if (entry == nullptr) return kNoTimer;
  // Narrowing the 32-bit result keeps a failure of -1 equal to kNoTimer.
  return static_cast<std::int16_t>(entry(kServiceCreateTimer, static_cast<int>(channel), handler));
}

void armTimer(std::int16_t handle, std::int32_t duration) {
  if (HostServiceEntry entry = hostServiceEntry()) {
    // The entry is variadic, so nothing converts these arguments to the int the host reads.
    entry(kServiceArmTimer, static_cast<int>(handle), static_cast<int>(duration));
  }
}

void disarmTimer(std::int16_t handle) {
  if (HostServiceEntry entry = hostServiceEntry()) {
    entry(kServiceDisarmTimer, static_cast<int>(handle));
  }
}

void deleteTimer(std::int16_t handle) {
  if (HostServiceEntry entry = hostServiceEntry()) {
    entry(kServiceDeleteTimer, static_cast<int>(handle));
  }
}

std::int32_t hostTime() {
  HostServiceEntry entry = hostServiceEntry();
  return entry ? entry(kServiceTime) : 0;
}

std::int32_t hostElapsed(std::int32_t since) {
  HostServiceEntry entry = hostServiceEntry();
  // The 0 holds the first argument's place; without it the host would take `since` for that
  // argument.
  return entry ? entry(kServiceElapsed, 0, static_cast<int>(since)) : 0;
}

}  // namespace zelk
