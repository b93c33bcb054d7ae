// Memory figures of the benchmarks (POSIX only; not part of the seam library).
#pragma once

#include <cstdint>

namespace plat_bench {

// The process's peak resident set so far, in KiB (0 when the system does not tell).
std::uint64_t PeakResidentKiB();
// Starts the peak over from the resident set now; false when the system does not allow it.
bool ResetPeakResident();
// The process's resident set now, in KiB (0 when the system does not tell).
std::uint64_t CurrentResidentKiB();

}  // namespace plat_bench
