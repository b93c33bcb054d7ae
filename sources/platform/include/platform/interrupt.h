// Programs that run until interrupted: Ctrl-C / SIGINT / SIGTERM (console control events on
// Windows) set a flag that the program's loop watches.
#pragma once

#include <atomic>

namespace plat {

// From now on an interrupt sets *flag (the flag must live as long as the process).
bool setInterruptFlag(std::atomic<bool>* flag);

}  // namespace plat
