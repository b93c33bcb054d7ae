// One request to an RTU and its answer, as the device services see them: the request's content
// bytes (the check bytes are added here) and an answer whose bytes are only read where it has them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/request_engine.h"
#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Room for any answer in RTU layout: 5 bytes plus a byte count of up to 255.
constexpr std::size_t kAnswerBufferSize = 260;
// Longest request content: 256 bytes with the check bytes.
constexpr std::size_t kMaxRequestContent = 254;

struct DeviceAnswer {
  std::uint8_t bytes[kAnswerBufferSize] = {};
  std::uint32_t length = 0;  // as the request engine reports it, check bytes included

  // Bytes before the check bytes. Answer byte n exists when n < contentLength().
  std::size_t contentLength() const {
    if (length < 2) return 0;
    return std::min<std::size_t>(length - 2, kAnswerBufferSize);
  }
  bool has(std::size_t n) const { return n < contentLength(); }
  // Big-endian and little-endian 16-bit values at answer bytes n and n + 1 (callers check has()).
  std::uint16_t wordHighFirst(std::size_t n) const {
    return static_cast<std::uint16_t>((bytes[n] << 8) | bytes[n + 1]);
  }
  std::uint16_t wordLowFirst(std::size_t n) const {
    return static_cast<std::uint16_t>(bytes[n] | (bytes[n + 1] << 8));
  }
};

// Sends content (station, function, data; at most kMaxRequestContent bytes) through the request
// engine (as OrvanJBusRequest, with options for this call only) and fills *answer. kOk, or the
// engine's error; a content that is too long fails with ORVAN_E_INVALID_ARGUMENT and sends
// nothing.
Status ExchangeWithDevice(ComHandle handle, const std::uint8_t* content, std::size_t contentLength,
                          DeviceAnswer* answer, OrvanBool checkCarrier,
                          const ExchangeOptions& options = ExchangeOptions());

// The device-type gate of the loader and program services: the open value -1 and every device
// type whose second byte is zero pass; any other gives ORVAN_E_INVALID_DEVICE_TYPE.
Status DeviceTypeGate(std::int32_t deviceType);

// The low byte of a 32-bit station argument.
inline std::uint8_t StationByte(std::uint32_t station) {
  return static_cast<std::uint8_t>(station & 0xFFu);
}

}  // namespace orvan
