// The flash and clock functions: flash codes (0x41), block writes (0x1D, 0x23), clock words.
#include <algorithm>

#include "rtu_sim/flash_state.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

// Functions of the simulated RTUs for their flash and clock: function 0x41 (flash command codes),
// 0x1D and 0x23 (a 128-byte block at a plain or a paged address), over 0x15 (a program start ends
// the flash session) and over 0x10 (the 7 clock words at register 0x5600 are checked and kept).

namespace rtusim {
namespace {

constexpr std::uint8_t kFlashCodesFunction = 0x41;
constexpr std::uint8_t kPlainWriteFunction = 0x1D;
constexpr std::uint8_t kPagedWriteFunction = 0x23;
constexpr std::uint8_t kStartFunction = 0x15;
constexpr std::uint8_t kWriteRegisters = 0x10;
// The command codes of JEDEC flash memories the RTU expects, after a sub-function byte 0x65:
// unlock, erase set-up, unlock, sector erase, byte program.
constexpr std::uint8_t kFlashCodes[] = {0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA0};
constexpr std::size_t kPlainHeader = 2;  // address high, low
constexpr std::size_t kPagedHeader = 3;  // address low, high, page
constexpr std::uint32_t kPagedKey = 1u << 24;
constexpr std::uint32_t kSegmentSize = 0x10000;
constexpr std::uint32_t kSegments = kPlainFlashSize / kSegmentSize;

Pdu statusAnswer(std::uint8_t function, std::uint8_t status) {
  return Pdu{function, 1, status};
}

std::size_t fixedSize(std::size_t frame) {
  return frame;
}

Pdu flashCodes(Station& st, const Request& r) {
  FlashState& f = st.state<FlashState>();
  ++f.codesReceived;
  const bool right =
      r.size == sizeof kFlashCodes && std::equal(r.data, r.data + r.size, kFlashCodes);
  if (!right || !f.acceptCodes) return statusAnswer(r.function, kFlashRefused);
  f.prepared = true;
  f.segment = 0;
  f.lastPlain = -1;
  return statusAnswer(r.function, kFlashWritten);
}

// A refusal asked for by a test or the configuration, counted down.
bool takeRefusal(FlashState& f, std::uint32_t key) {
  if (f.refuseNext > 0) {
    --f.refuseNext;
    return true;
  }
  auto it = f.refuseAt.find(key);
  if (it == f.refuseAt.end() || it->second == 0) return false;
  if (--it->second == 0) f.refuseAt.erase(it);
  return true;
}

// The file store's bytes of plain flash [from, from + count) copied to memory segment 0xFE.
void mirrorFileArea(Station& st, const FlashState& f, std::size_t from, std::size_t count) {
  const std::size_t begin = std::max<std::size_t>(from, kFileAreaStart);
  const std::size_t end = std::min<std::size_t>(from + count, kFileAreaStart + kFileAreaSize);
  if (begin >= end) return;
  std::vector<std::uint8_t> bytes(f.plain.begin() + static_cast<std::ptrdiff_t>(begin),
                                  f.plain.begin() + static_cast<std::ptrdiff_t>(end));
  st.state<MemoryBanks>().put(static_cast<std::uint8_t>(kFileAreaBank + 4),
                              static_cast<std::uint16_t>(begin - kFileAreaStart), bytes);
}

// Erases the sector at a sector start, then programs the block (flash bits only go from 1 to 0).
void program(RtuModel& m, FlashState& f, std::vector<std::uint8_t>& space, std::size_t base,
             std::uint16_t address, const std::uint8_t* data) {
  if (address % kFlashSector == 0) {
    std::fill_n(space.begin() + static_cast<std::ptrdiff_t>(base + address), kFlashSector, 0xFF);
    ++f.sectorsErased;
    m.delayAnswer(f.sectorEraseMs);
  }
  for (std::size_t i = 0; i < kFlashBlock; ++i) {
    space[base + ((address + i) & 0xFFFFu)] &= data[i];
  }
  ++f.blocksWritten;
}

Pdu writeBlock(RtuModel& m, Station& st, const Request& r, bool paged) {
  const std::size_t header = paged ? kPagedHeader : kPlainHeader;
  if (r.size != header + kFlashBlock) return exceptionPdu(r.function, kIllegalDataValue);
  FlashState& f = st.state<FlashState>();
  const std::uint16_t address = paged ? static_cast<std::uint16_t>(r.data[0] | (r.data[1] << 8))
                                      : static_cast<std::uint16_t>((r.data[0] << 8) | r.data[1]);
  const std::uint8_t page = paged ? r.data[2] : 0;
  if (!f.prepared) return statusAnswer(r.function, kFlashNotPrepared);
  const std::uint32_t key = paged ? (kPagedKey | (std::uint32_t{page} << 16) | address) : address;
  if (takeRefusal(f, key)) {
    ++f.blocksRefused;
    return statusAnswer(r.function, f.refuseStatus);
  }
  const std::uint8_t* data = r.data + header;
  if (paged) {
    std::vector<std::uint8_t>& space = f.pages[page];
    if (space.empty()) space.assign(kSegmentSize, 0xFF);
    program(m, f, space, 0, address, data);
    return statusAnswer(r.function, kFlashWritten);
  }
  if (f.lastPlain >= 0 && address < f.lastPlain) ++f.segment;
  if (f.segment >= kSegments) return exceptionPdu(r.function, kIllegalDataAddress);
  f.lastPlain = address;
  const std::size_t base = std::size_t{f.segment} * kSegmentSize;
  program(m, f, f.plain, base, address, data);
  const bool wraps = address + kFlashBlock > kSegmentSize;
  f.highestPlainByte =
      std::max(f.highestPlainByte, wraps ? base + kSegmentSize : base + address + kFlashBlock);
  if (f.segment == 0) {
    const std::size_t first = address % kFlashSector == 0 ? kFlashSector : kFlashBlock;
    mirrorFileArea(st, f, address, first);
    if (wraps) mirrorFileArea(st, f, 0, (address + kFlashBlock) & 0xFFFFu);
  }
  return statusAnswer(r.function, kFlashWritten);
}

// The clock words at 0x5600 (function 16, 7 registers): an impossible clock is refused with
// exception 3 and nothing is written.
bool clockWrite(const Request& r, std::array<std::uint16_t, kClockWords>* words) {
  if (r.size != 5 + 2 * kClockWords) return false;
  if (((r.data[0] << 8) | r.data[1]) != kClockRegister) return false;
  if (((r.data[2] << 8) | r.data[3]) != kClockWords) return false;
  for (std::size_t i = 0; i < kClockWords; ++i) {
    (*words)[i] = static_cast<std::uint16_t>((r.data[5 + 2 * i] << 8) | r.data[6 + 2 * i]);
  }
  return true;
}

bool clockPossible(const std::array<std::uint16_t, kClockWords>& w) {
  return w[0] <= 59 && w[1] <= 59 && w[2] <= 23 && w[3] >= 1 && w[3] <= 31 && w[4] >= 1 &&
         w[4] <= 12 && w[6] >= 1 && w[6] <= 7;
}

}  // namespace

void installFlashFunctions(RtuModel& model) {
  RtuModel* m = &model;
  model.setHandler(kFlashCodesFunction,
                   {flashCodes, [](const std::uint8_t*, std::size_t) { return fixedSize(12); }});
  model.setHandler(kPlainWriteFunction,
                   {[m](Station& st, const Request& r) { return writeBlock(*m, st, r, false); },
                    [](const std::uint8_t*, std::size_t) { return fixedSize(134); }});
  model.setHandler(kPagedWriteFunction,
                   {[m](Station& st, const Request& r) { return writeBlock(*m, st, r, true); },
                    [](const std::uint8_t*, std::size_t) { return fixedSize(135); }});
  FunctionHandler start = model.handler(kStartFunction);
  if (start.handle) {
    model.setHandler(kStartFunction, {[start](Station& st, const Request& r) {
                                        st.state<FlashState>().prepared = false;
                                        return start.handle(st, r);
                                      },
                                      start.requestSize});
  }
  FunctionHandler write = model.handler(kWriteRegisters);
  model.setHandler(kWriteRegisters, {[write](Station& st, const Request& r) {
                                       std::array<std::uint16_t, kClockWords> words{};
                                       if (clockWrite(r, &words)) {
                                         if (!clockPossible(words)) {
                                           return exceptionPdu(r.function, kIllegalDataValue);
                                         }
                                         st.state<RtuClockState>().sets.push_back(words);
                                       }
                                       return write.handle(st, r);
                                     },
                                     write.requestSize});
}

}  // namespace rtusim
