// sd_notify from libsystemd: READY, STOPPING and WATCHDOG.
#include "metrics/systemd_notify.h"

#include <systemd/sd-daemon.h>

namespace edge {

void notifyReady() {
  sd_notify(0, "READY=1");
}

void notifyStopping() {
  sd_notify(0, "STOPPING=1");
}

std::uint64_t watchdogPeriodMs() {
  std::uint64_t usec = 0;
  return sd_watchdog_enabled(0, &usec) > 0 ? usec / 1000 : 0;
}

void notifyWatchdog() {
  sd_notify(0, "WATCHDOG=1");
}

}  // namespace edge
