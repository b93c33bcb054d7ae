// Memory figures of the benchmarks from the process's status file.
#include "peak_memory.h"

#include <fstream>
#include <string>

namespace plat_bench {
namespace {

// Reads memory figures from the Linux proc files: each query scans the status file anew for its
// key, and a missing key gives 0. In a line such as "VmRSS: 1234 kB", stoull skips the blanks and
// stops before the unit.
std::uint64_t StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      return std::stoull(line.substr(prefix.size()));
    }
  }
  return 0;
}

}  // namespace

std::uint64_t PeakResidentKiB() {
  return StatusKiB("VmHWM");
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5\n";
  // Closing flushes the buffered write, so a refusal by the kernel shows in the stream state
  // tested next.
  clear.close();
  return static_cast<bool>(clear);
}

std::uint64_t CurrentResidentKiB() {
  return StatusKiB("VmRSS");
}

}  // namespace plat_bench
