// The flash memory of a simulated RTU and its clock registers: flash command codes (function
// 0x41), block writes at plain addresses (0x1D) and at paged addresses (0x23), sector erases that
// make an answer late, refused blocks, and the 7 clock words at register 0x5600. Kept per station
// (Station::state()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace rtusim {

constexpr std::size_t kFlashBlock = 128;
constexpr std::uint32_t kFlashSector = 0x4000;
// The plain flash: 16 segments of 64 KiB (1 MiB). A block address is 16 bits; a write whose
// address lies below the previous one moves on to the next segment, as the RTU's loader does
// while an image longer than 64 KiB comes in; the flash codes start again at segment 0.
constexpr std::size_t kPlainFlashSize = 16 * 0x10000;
// The flash file store: plain flash 0x8000..0xFFFF of segment 0, read back as memory segment 0xFE
// (function 0x63, bank byte 0xFE + 4) from address 0.
constexpr std::uint32_t kFileAreaStart = 0x8000;
constexpr std::uint32_t kFileAreaSize = 0x8000;
constexpr std::uint8_t kFileAreaBank = 0xFE;
// The RTU's clock: second, minute, hour, day, month, years since 1900, day of week (1 Monday).
constexpr std::uint16_t kClockRegister = 0x5600;
constexpr std::size_t kClockWords = 7;

// Status bytes of a write answer (0: written).
enum FlashStatus : std::uint8_t {
  kFlashWritten = 0,
  kFlashRefused = 1,      // a refusal asked for by a test or the configuration
  kFlashNotPrepared = 2,  // no flash codes since the last program start
};

struct FlashState {
  // Behaviour.
  std::uint32_t sectorEraseMs = 1500;  // extra answer time of a block at a sector start
  bool acceptCodes = true;             // false: the flash codes are answered with status 1
  std::uint32_t refuseNext = 0;        // the next N block writes are refused
  std::uint8_t refuseStatus = kFlashRefused;
  // Refusals of the block at a 16-bit address (plain) or (page << 16) | address (paged, with bit
  // 24 set to tell them apart): the next N writes of that block are refused.
  std::map<std::uint32_t, std::uint32_t> refuseAt;

  // State.
  bool prepared = false;        // the flash codes came and no program start since
  std::uint32_t segment = 0;    // high part of plain addresses (see kPlainFlashSize)
  std::int32_t lastPlain = -1;  // 16-bit address of the last plain block written, -1 none
  std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(kPlainFlashSize, 0xFF);
  std::map<std::uint8_t, std::vector<std::uint8_t>> pages;  // 64 KiB each, made on first write

  // Counters for tests and the benchmark.
  std::uint32_t codesReceived = 0;
  std::uint32_t blocksWritten = 0;
  std::uint32_t blocksRefused = 0;
  std::uint32_t sectorsErased = 0;
  std::size_t highestPlainByte = 0;  // one past the highest plain byte written
};

// The clock words the RTU was given, oldest first.
struct RtuClockState {
  std::vector<std::array<std::uint16_t, kClockWords>> sets;
};

}  // namespace rtusim
