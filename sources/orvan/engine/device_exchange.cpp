// One exchange of a device service through the request engine.
#include "engine/device_exchange.h"

#include <cstring>

#include "platform/last_error.h"

namespace orvan {

Status ExchangeWithDevice(ComHandle handle, const std::uint8_t* content, std::size_t contentLength,
                          DeviceAnswer* answer, OrvanBool checkCarrier,
                          const ExchangeOptions& options) {
  if (contentLength < 2 || contentLength > kMaxRequestContent) return ORVAN_E_INVALID_ARGUMENT;
  std::uint8_t request[kMaxRequestContent + 2] = {};
  std::memcpy(request, content, contentLength);
  answer->length = 0;
  static_assert(kAnswerBufferSize == kJBusAnswerSize, "the engine's answer buffer");
  const Status status =
      JBusExchange(handle, request, static_cast<std::int32_t>(contentLength + 2), answer->bytes,
                   kAnswerBufferSize, &answer->length, checkCarrier != 0, options);
  if (status != kOk) return status;
  // The engine never reports more than its buffer holds; keep the bound for the readers anyway.
  if (answer->length > kAnswerBufferSize) answer->length = kAnswerBufferSize;
  return kOk;
}

Status DeviceTypeGate(std::int32_t deviceType) {
  if (deviceType == -1) return kOk;
  if ((static_cast<std::uint32_t>(deviceType) & 0xFF00u) == 0) return kOk;
  return ORVAN_E_INVALID_DEVICE_TYPE;
}

}  // namespace orvan
