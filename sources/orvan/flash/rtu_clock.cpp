// The RTU's clock: 7 words at absolute register 0x5600 (variable type 29, indexes 0 to 6).
#include "flash/rtu_clock.h"

#include <ctime>

#include "engine/device_exchange.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"
#include "services/device_reads.h"
#include "services/session.h"

namespace orvan {
namespace {

// Turns a calendar time into local-time words and writes them to the RTU in one call, once the
// station and device type are settled. WriteRtuClock gives both a status and a ClockResult, which
// stays kFailed until an outcome is reached. SetRtuClock wraps it, handing the status to
// FinishCall and returning just the result.
constexpr std::uint32_t kClockRegister = 0x5600;
constexpr std::int32_t kNoClockDeviceType = 0x0101;

}  // namespace

// std::tm counts months and weekdays from 0 with Sunday first, so a Sunday in January gives month
// 1 and weekday 7. On false, *words is left untouched.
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

Status WriteRtuClock(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                     std::int64_t time, OrvanBool checkCarrier, ClockResult* result) {
  *result = ClockResult::kFailed;
  // Re-identification overwrites the local station and deviceType, so the checks and the write
  // below use what it found.
  if (deviceType == -1 || StationByte(station) == 0) {
    std::uint32_t rtuByte = 0, osVersion = 0;
    const Status identified =
        ReidentifyRtu(handle, &station, &rtuByte, &deviceType, &osVersion, checkCarrier);
    if (identified != kOk) return identified;
  }
  // Bits 8 to 15 decide: 0x0005 becomes 0 and is written, 0x0101 stays and is skipped, 0x0200 is
  // refused.
  if ((static_cast<std::uint32_t>(deviceType) & 0xFF00u) == 0) deviceType = 0;
  if (deviceType == kNoClockDeviceType) {
    LogDiagnostic(kLogErrors, "RTU clock : device type 0x0101 has no clock registers, not set");
    *result = ClockResult::kNoClockToSet;
    // kOk lets a program download carry on without a clock.
    return kOk;
  }
  if (deviceType != 0) return ORVAN_E_INVALID_DEVICE_TYPE;
  RtuClockWords words;
  if (!RtuClockWordsOf(time != 0 ? time : plat::timeNow(), &words)) return ORVAN_E_INVALID_ARGUMENT;
  const Status written =
      WriteAbsolute(handle, station, ORVAN_KIND_WORD, kClockRegister,
                    static_cast<std::int32_t>(words.size()), words.data(), checkCarrier);
  if (written != kOk) return written;
  *result = ClockResult::kSet;
  return kOk;
}

ClockResult SetRtuClock(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                        std::int64_t time, OrvanBool checkCarrier) {
  ClockResult result = ClockResult::kFailed;
  FinishCall(WriteRtuClock(handle, deviceType, station, time, checkCarrier, &result));
  return result;
}

}  // namespace orvan
