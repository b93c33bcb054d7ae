// Readiness and watchdog messages to systemd (nothing when not run by systemd).
#pragma once

#include <cstdint>

namespace edge {

void notifyReady();
void notifyStopping();
// The watchdog's period in milliseconds as systemd set it, 0 when there is none.
std::uint64_t watchdogPeriodMs();
void notifyWatchdog();

}  // namespace edge
