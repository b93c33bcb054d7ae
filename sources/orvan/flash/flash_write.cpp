// Preparing the RTU's flash (function 0x41) and writing it in 128-byte blocks (functions 0x1D and
// 0x23).
#include "flash/flash_write.h"

#include <cstring>

#include "engine/device_exchange.h"
#include "flash/sector_answer_wait.h"
#include "orvan.h"

namespace orvan {
namespace {

// Prepares the RTU's flash with a command-code request and writes data to it block by block. For
// each block WriteToFlash works out the address, has the frame built and sends it, with a
// different answer wait where a sector starts. A block is repeated while the RTU answers with a
// non-zero status, and the first error ends the write. Preparing is a separate call that
// WriteToFlash does not make, so callers do it first, as the file store does.
constexpr std::uint8_t kFlashCodesFunction = 0x41;
constexpr std::uint8_t kPlainWriteFunction = 0x1D;
constexpr std::uint8_t kPagedWriteFunction = 0x23;
// After the sub-function byte 0x65: the command codes of JEDEC flash memories (unlock 0xAA/0x55,
// erase set-up 0x80, unlock again, sector erase 0x30, byte program 0xA0).
constexpr std::uint8_t kFlashCodes[] = {0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA0};
// These sends come on top of the engine's own attempts, which deal with missing or damaged answers
// inside one send.
constexpr int kSendsPerBlock = 3;
// The 5 bytes are the paged header: station, function, two address bytes and page. The plain
// header is one byte shorter.
constexpr std::size_t kMaxBlockFrame = 5 + kFlashBlockSize;

struct FlashTarget {
  bool paged;
  std::uint32_t start;  // plain: the whole value; paged: bits 0-15
  std::uint8_t page;
};

// With the paged flag set and 0x031234 in bits 0-23, start is 0x1234 and page is 3. Without the
// flag the address is taken whole.
FlashTarget DecodeAddress(std::uint32_t address) {
  if ((address & ORVAN_FLASH_PAGED) == 0) return {false, address, 0};
  return {true, address & 0xFFFFu, static_cast<std::uint8_t>((address >> 16) & 0xFFu)};
}

// The block frame for the bytes at offset of data (the block's end beyond length is filled).
std::size_t BuildBlockFrame(std::uint8_t station, const FlashTarget& target, std::uint32_t at,
                            const std::uint8_t* data, std::uint32_t offset, std::uint32_t length,
                            std::uint8_t* frame) {
  std::size_t n = 0;
  frame[n++] = station;
  if (target.paged) {
    frame[n++] = kPagedWriteFunction;
    // The two functions order the address differently: for 0x1234 the paged frame carries 34 12
    // and then the page, the plain one 12 34.
    frame[n++] = static_cast<std::uint8_t>(at & 0xFFu);
    frame[n++] = static_cast<std::uint8_t>((at >> 8) & 0xFFu);
    frame[n++] = target.page;
  } else {
    frame[n++] = kPlainWriteFunction;
    frame[n++] = static_cast<std::uint8_t>((at >> 8) & 0xFFu);
    frame[n++] = static_cast<std::uint8_t>(at & 0xFFu);
  }
  // The caller keeps offset below length, so the subtraction cannot wrap. For 300 bytes in blocks
  // of 128, the block at offset 256 takes 44 bytes of data and 84 of fill.
  const std::uint32_t available =
      length - offset < kFlashBlockSize ? length - offset : kFlashBlockSize;
  std::memcpy(frame + n, data + offset, available);
  std::memset(frame + n + available, kFlashFill, kFlashBlockSize - available);
  return n + kFlashBlockSize;
}

// Sends one block up to kSendsPerBlock times until the RTU reports it written (status 0).
Status SendBlock(ComHandle handle, const std::uint8_t* frame, std::size_t size,
                 OrvanBool checkCarrier, const ExchangeOptions& options = ExchangeOptions()) {
  for (int send = 0; send < kSendsPerBlock; ++send) {
    DeviceAnswer a;
    const Status exchanged = ExchangeWithDevice(handle, frame, size, &a, checkCarrier, options);
    // Not repeated here, because the engine has already used up its attempts or met an error that
    // ends the exchange.
    if (exchanged != kOk) return exchanged;
    // The answer's bytes start as zeros, so without this check an answer too short to hold a
    // status would read as status 0, a success.
    if (!a.has(3)) return ORVAN_E_COMM;  // no status byte in the answer
    if (a.bytes[3] == 0) return kOk;
  }
  return ORVAN_E_SLAVE_DEVICE_FAILURE;
}

Status WriteBlock(ComHandle handle, const std::uint8_t* frame, std::size_t size, bool sectorStart,
                  OrvanBool checkCarrier) {
  // Other blocks use default options, that is, the transport's own answer wait. The sector options
  // apply to this block's exchanges alone and leave later calls untouched.
  if (!sectorStart) return SendBlock(handle, frame, size, checkCarrier);
  return SendBlock(handle, frame, size, checkCarrier, SectorAnswerOptions());
}

}  // namespace

Status SendFlashCodes(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                      OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  // Only the low byte of station goes into the frame. The check bytes are added by
  // ExchangeWithDevice, so they are not counted in this size.
  std::uint8_t frame[2 + sizeof kFlashCodes] = {StationByte(station), kFlashCodesFunction};
  std::memcpy(frame + 2, kFlashCodes, sizeof kFlashCodes);
  DeviceAnswer a;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
  if (exchanged != kOk) return exchanged;
  // The length test comes first because it covers both bytes: if byte 3 exists, so does byte 2.
  // Success needs a 1 in byte 2 and a 0 in byte 3.
  if (!a.has(3) || a.bytes[2] != 1 || a.bytes[3] != 0) return ORVAN_E_REQUEST_NOT_COMPLETED;
  return kOk;
}

Status WriteToFlash(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                    std::uint32_t address, const std::uint8_t* data, std::int32_t length,
                    ProgressCallback progress, OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  // Nothing to write counts as success, and as this precedes the pointer check, null data is
  // accepted with length 0. The device type is still checked before it.
  if (length <= 0) return kOk;
  if (data == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  const FlashTarget target = DecodeAddress(address);
  const std::uint32_t total = static_cast<std::uint32_t>(length);
  const std::uint32_t blocks = total / kFlashBlockSize;
  for (std::uint32_t offset = 0; offset < total; offset += kFlashBlockSize) {
    // The callback runs before its block is sent, and a return of 0 stops the write there. Blocks
    // sent earlier stay in flash.
    if (progress != nullptr &&
        progress(ORVAN_FLASH_EVENT_BLOCK, offset / kFlashBlockSize, blocks) == 0) {
      return ORVAN_E_ABORTED;
    }
    const std::uint32_t at = target.start + offset;
    std::uint8_t frame[kMaxBlockFrame];
    const std::size_t size =
        BuildBlockFrame(StationByte(station), target, at, data, offset, total, frame);
    // Tested on the flash address, not on the offset in data, so a write that begins inside a
    // sector still gets the sector wait when it reaches the next boundary.
    const bool sectorStart = at % kFlashSectorSize == 0;
    const Status written = WriteBlock(handle, frame, size, sectorStart, checkCarrier);
    if (written != kOk) return written;
  }
  return kOk;
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanSendFlashCodes(ComHandle handle, int32_t deviceType, uint32_t station,
                                        OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::SendFlashCodes(handle, deviceType, station, checkCarrier));
}

OrvanBool ORVAN_API OrvanWriteToFlash(ComHandle handle, int32_t deviceType, uint32_t station,
                                      uint32_t address, const uint8_t* data, int32_t length,
                                      ProgressCallback progress, OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::WriteToFlash(handle, deviceType, station, address, data, length,
                                               progress, checkCarrier));
}

}  // extern "C"
