// The request engine and its device-type gate as the services see them: a status, never the last
// error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device_exchange.h"
#include "library/status.h"
#include "orvan.h"

namespace orvan {

// ExchangeWithDevice as a status: kOk, or the error the engine gave.
inline Status Exchange(ComHandle handle, const std::uint8_t* content, std::size_t contentLength,
                       DeviceAnswer* answer, OrvanBool checkCarrier,
                       const ExchangeOptions& options = ExchangeOptions()) {
  if (ExchangeWithDevice(handle, content, contentLength, answer, checkCarrier, options)) {
    return kOk;
  }
  return SystemStatus();
}

// PassesDeviceTypeGate as a status.
inline Status DeviceTypeGate(std::int32_t deviceType) {
  return PassesDeviceTypeGate(deviceType) ? kOk : ORVAN_E_INVALID_DEVICE_TYPE;
}

}  // namespace orvan
