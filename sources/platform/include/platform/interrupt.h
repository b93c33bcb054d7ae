// Programs that run until interrupted: Ctrl-C / SIGINT / SIGTERM (console control events on
// Windows) set a flag that the program's loop watches.
#pragma once

#include <atomic>

namespace plat {

// From now on an interrupt sets *flag (the flag must live as long as the process).
bool setInterruptFlag(std::atomic<bool>* flag);

// The interrupts counted by kind, for a program that answers a second Ctrl-C otherwise than the
// first: `interrupts` counts Ctrl-C (SIGINT; CTRL_C_EVENT and CTRL_BREAK_EVENT on Windows),
// `terminations` the requests to end (SIGTERM; the console's close, log-off and shut-down events).
struct InterruptCounts {
  std::atomic<int> interrupts{0};
  std::atomic<int> terminations{0};
};
// From now on every interrupt also adds to *counts (which must live as long as the process); a
// flag given to setInterruptFlag is still set.
bool setInterruptCounts(InterruptCounts* counts);

}  // namespace plat
