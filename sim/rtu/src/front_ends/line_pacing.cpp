// LinePacer: bytes written at a UART's pace on a steady or a virtual clock.
#include "rtu_sim/line_pacing.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rtusim {
namespace {

// Both methods count nanoseconds from the steady clock's epoch, so a time from nowNs plus a
// duration can go straight to sleepUntilNs. Changes of the wall clock do not disturb the pace.
class SteadyPaceClock : public PaceClock {
 public:
  std::uint64_t nowNs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleepUntilNs(std::uint64_t ns) override {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(ns))));
  }
};

}  // namespace

unsigned bitsPerCharacter(int dataBits, int parity, int stopBits) {
  return 1u + static_cast<unsigned>(dataBits) + (parity != 0 ? 1u : 0u) + (stopBits >= 2 ? 2u : 1u);
}

std::uint64_t characterTimeNs(std::uint32_t baud, unsigned bitsPerCharacter) {
  if (baud == 0) return 0;
  // Adding half the divisor rounds to the nearest nanosecond: 10 bits at 9600 baud give 1041667. A
  // result of 0 means no pacing.
  return (std::uint64_t{bitsPerCharacter} * 1000000000u + baud / 2) / baud;
}

// Each group is timed at the end of its last character. With 1041667 ns per character and groups
// of 5 ms, 5 bytes form a group, so 12 bytes leave as 5, 5 and 2, after 5, 10 and 12 character
// times.
std::vector<PacedGroup> paceSchedule(std::uint64_t startNs, std::size_t size, std::uint64_t charNs,
                                     std::uint64_t groupNs) {
  std::vector<PacedGroup> groups;
  if (size == 0) return groups;
  std::size_t perGroup = 1;
  if (charNs > 0 && groupNs > charNs) {
    perGroup = static_cast<std::size_t>((groupNs + charNs - 1) / charNs);
  }
  if (charNs == 0) perGroup = size;
  for (std::size_t first = 0; first < size; first += perGroup) {
    const std::size_t count = std::min(perGroup, size - first);
    groups.push_back({first, count, startNs + (first + count) * charNs});
  }
  return groups;
}

PaceClock& steadyPaceClock() {
  static SteadyPaceClock clock;
  return clock;
}

void LinePacer::send(const std::uint8_t* bytes, std::size_t size, const Write& write) {
  if (size == 0) return;
  if (charNs_ == 0) {
    write(bytes, size);
    return;
  }
  // A send that comes while the previous bytes would still be on the wire starts when they end.
  const std::uint64_t start = std::max(clock_.nowNs(), lineFreeNs_);
  for (const PacedGroup& g : paceSchedule(start, size, charNs_, groupNs_)) {
    clock_.sleepUntilNs(g.atNs);
    write(bytes + g.first, g.count);
  }
  // Taken from the schedule and not from the clock, so a late wake-up does not lengthen the line's
  // busy time.
  lineFreeNs_ = start + size * charNs_;
}

}  // namespace rtusim
