// Bytes leaving at the pace of a real UART: a character of start bit, data bits, parity bit and
// stop bits takes bits/baud seconds, so byte i of a burst handed over at t0 has left the line at
// t0 + (i + 1) x character time. The pacer writes the bytes in small groups, each when its last
// byte is due, on a clock it is given (a steady clock, or a virtual one in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rtusim {

// Bits of one character: 1 start bit, dataBits, 1 parity bit unless parity is 0 (none, as a
// Win32 parity code), and stopBits (1 or 2). 8E1: 11 bits; 8N1: 10 bits.
unsigned bitsPerCharacter(int dataBits, int parity, int stopBits);
// Nanoseconds one character takes at baud (0 when baud is 0).
std::uint64_t characterTimeNs(std::uint32_t baud, unsigned bitsPerCharacter);

struct PacedGroup {
  std::size_t first;   // index of the group's first byte
  std::size_t count;   // bytes in the group
  std::uint64_t atNs;  // when the group is written: the time its last byte has left the line
};

// The write schedule of size bytes whose first bit leaves at startNs: groups of consecutive
// bytes, each as few bytes as span at least groupNs (one byte when a character is that long),
// written when their last byte is due: startNs + (last + 1) x charNs.
std::vector<PacedGroup> paceSchedule(std::uint64_t startNs, std::size_t size, std::uint64_t charNs,
                                     std::uint64_t groupNs);

// The time the pacer reads and waits on.
class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual std::uint64_t nowNs() = 0;
  virtual void sleepUntilNs(std::uint64_t ns) = 0;
};
// std::chrono::steady_clock, sleeping with std::this_thread::sleep_until.
PaceClock& steadyPaceClock();

class LinePacer {
 public:
  using Write = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
  // groupNs: the least span of a group of bytes written at once (half a millisecond by default).
  explicit LinePacer(PaceClock& clock = steadyPaceClock(), std::uint64_t groupNs = 500000)
      : clock_(clock), groupNs_(groupNs) {}

  // 0: no pacing, send() writes at once.
  void setCharacterTimeNs(std::uint64_t ns) { charNs_ = ns; }
  std::uint64_t characterTimeNs() const { return charNs_; }
  // Writes the bytes through write() at the line's pace and returns when the last one has left.
  // Bytes handed over while the line is still busy with earlier ones follow them without a gap.
  void send(const std::uint8_t* bytes, std::size_t size, const Write& write);
  // When the line is free again (the last byte sent has left), on the pacer's clock.
  std::uint64_t lineFreeNs() const { return lineFreeNs_; }

 private:
  PaceClock& clock_;
  std::uint64_t groupNs_;
  std::uint64_t charNs_ = 0;
  std::uint64_t lineFreeNs_ = 0;
};

}  // namespace rtusim
