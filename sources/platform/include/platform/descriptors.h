// The process's open descriptors (files, sockets, pipes; handles on Windows): how many are open,
// and the limit on how many may be, for tests that count what a library leaves open.
#pragma once

#include <cstdint>

namespace plat {

// The number of descriptors the process has open now (POSIX: the entries of /proc/self/fd, the
// one the count itself uses left out; Windows: GetProcessHandleCount, every kind of kernel
// handle). -1 when the system does not tell (wine's GetProcessHandleCount answers 0).
std::int64_t openDescriptorCount();

// Raises the process's limit on open descriptors to at least `wanted` (POSIX: the soft
// RLIMIT_NOFILE, at most up to the hard limit). True when the limit is now at least `wanted`.
// Windows has no such per-process limit for sockets and handles: always true.
bool raiseOpenFileLimit(std::uint32_t wanted);

}  // namespace plat
