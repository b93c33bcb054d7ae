// Setting an RTU's clock during a program download.
#pragma once

#include <array>
#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// The 7 clock words at register 0x5600: second, minute, hour, day of month, month (1..12), years
// since 1900, day of week (1 Monday .. 7 Sunday).
using RtuClockWords = std::array<std::int32_t, 7>;
// The words of a calendar time in local time; false when the system cannot break it down.
bool RtuClockWordsOf(std::int64_t time, RtuClockWords* words);

enum class ClockResult {
  kSet,           // the clock words were written
  kNoClockToSet,  // an RTU of device type 0x0101: it has no clock registers, nothing written
  kFailed,        // the status (or, from SetRtuClock, the last error) tells why
};

// Sets the clock of the RTU at station to time (0: now). With deviceType -1 or station 0 the RTU
// is re-identified first (under the remembered log-on) and its station and device type are used.
// Device types whose bits 8 to 15 are zero have the clock registers; 0x0101 has none; any other
// device type fails with ORVAN_E_INVALID_DEVICE_TYPE. *result: kSet or kNoClockToSet (both kOk),
// kFailed with the error.
Status WriteRtuClock(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                     std::int64_t time, OrvanBool checkCarrier, ClockResult* result);
// WriteRtuClock for a caller that reads the thread's last error: set when the result is kFailed.
ClockResult SetRtuClock(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                        std::int64_t time, OrvanBool checkCarrier);

}  // namespace orvan
