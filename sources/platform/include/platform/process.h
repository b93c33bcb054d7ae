// Starting other programs (tests that need a second process, tools that start a simulator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Starts a program: args[0] is its path, the rest its arguments (passed as they are; on Windows
// they are quoted into one command line). Returns a handle for waitForProcess / closeHandle, or
// kInvalidHandle with the reason in getLastError().
Handle startProcess(const std::vector<std::string>& args);

// Waits at most `milliseconds` of real time (kInfinite: no limit) for the program to end.
// True with its exit status when it ended; false on time-out (kErrorTimeout) or failure.
bool waitForProcess(Handle process, std::uint32_t milliseconds, int* exitStatus);

// Ends the program at once (a test cleaning up after a failure).
bool terminateProcess(Handle process);

}  // namespace plat
