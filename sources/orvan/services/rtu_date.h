// The dates RTUs report: six bytes (year since 1900, month 1 to 12, day of month, hour, minute,
// second) in the RTU's local time.
#pragma once

#include <cstdint>

namespace orvan {

// Calendar time (seconds since 1970-01-01 00:00 UTC) of an RTU date read as local time, the
// system deciding daylight saving; -1 when the date lies outside 32-bit calendar time
// (1970-01-01 00:00:00 UTC to 2038-01-19 03:14:07 UTC) or cannot be represented.
std::int64_t RtuDateToTime(const std::uint8_t date[6]);

}  // namespace orvan
