// The RTU's clock: 7 words at absolute register 0x5600 (variable type 29, indexes 0 to 6).
#include "flash/rtu_clock.h"

#include <ctime>

#include "engine/device_exchange.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "services/session.h"

namespace orvan {
namespace {

constexpr std::uint32_t kClockRegister = 0x5600;
constexpr std::int32_t kNoClockDeviceType = 0x0101;

}  // namespace

bool RtuClockWordsOf(std::int64_t time, RtuClockWords* words) {
  std::tm local = {};
  if (!plat::localTime(time, &local)) return false;
  *words = {local.tm_sec,
            local.tm_min,
            local.tm_hour,
            local.tm_mday,
            local.tm_mon + 1,
            local.tm_year,
            local.tm_wday == 0 ? 7 : local.tm_wday};
  return true;
}

ClockResult SetRtuClock(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                        std::int64_t time, OrvanBool checkCarrier) {
  if (deviceType == -1 || StationByte(station) == 0) {
    std::uint32_t rtuByte = 0, osVersion = 0;
    if (!Reidentify(handle, &station, &rtuByte, &deviceType, &osVersion, checkCarrier)) {
      return ClockResult::kFailed;
    }
  }
  if ((static_cast<std::uint32_t>(deviceType) & 0xFF00u) == 0) deviceType = 0;
  if (deviceType == kNoClockDeviceType) {
    LogDiagnostic(kLogErrors, "RTU clock : device type 0x0101 has no clock registers, not set");
    return ClockResult::kNoClockToSet;
  }
  if (deviceType != 0) {
    plat::setLastError(ORVAN_E_INVALID_DEVICE_TYPE);
    return ClockResult::kFailed;
  }
  RtuClockWords words;
  if (!RtuClockWordsOf(time != 0 ? time : plat::timeNow(), &words)) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return ClockResult::kFailed;
  }
  if (OrvanWriteAbsolute(handle, station, ORVAN_KIND_WORD, kClockRegister,
                         static_cast<std::int32_t>(words.size()), words.data(),
                         checkCarrier) == 0) {
    return ClockResult::kFailed;
  }
  return ClockResult::kSet;
}

}  // namespace orvan
