// Raw bytes of an RTU's memory (function 0x63): address low byte first, the bank offset by 4.
#include <cstring>

#include "engine/device_exchange.h"
#include "orvan.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadMemory = 0x63;
constexpr std::uint8_t kBankOffset = 4;

}  // namespace

Status ReadMemory(ComHandle handle, std::uint32_t station, std::uint16_t address, std::uint8_t bank,
                  std::uint8_t count, std::uint8_t* buffer, OrvanBool checkCarrier) {
  if (buffer == nullptr && count > 0) return ORVAN_E_INVALID_ARGUMENT;
  const std::uint8_t frame[6] = {StationByte(station),
                                 kReadMemory,
                                 static_cast<std::uint8_t>(address & 0xFFu),
                                 static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(bank + kBankOffset),
                                 count};
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  // The caller's buffer holds the count asked for: a longer answer is cut to it, a shorter one
  // is refused and the buffer left as it was.
  if (!answer.has(2) || answer.bytes[2] < count || (count > 0 && !answer.has(2u + count))) {
    return ORVAN_E_COMM;
  }
  if (count > 0) std::memcpy(buffer, answer.bytes + 3, count);
  return kOk;
}

}  // namespace orvan

OrvanBool ORVAN_API OrvanReadMemory(ComHandle handle, uint32_t station, uint16_t address,
                                    uint8_t bank, uint8_t count, uint8_t* buffer,
                                    OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadMemory(handle, station, address, bank, count, buffer, checkCarrier));
}
