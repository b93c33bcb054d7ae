// RTU dates to calendar time.
#include "services/rtu_date.h"

#include <ctime>

#include "platform/clock.h"

namespace orvan {

std::int64_t RtuDateToTime(const std::uint8_t date[6]) {
  std::tm fields = {};
  // tm_year also counts from 1900, so 124 means 2024; only the month needs shifting.
  fields.tm_year = date[0];
  fields.tm_mon = date[1] - 1;
  fields.tm_mday = date[2];
  fields.tm_hour = date[3];
  fields.tm_min = date[4];
  fields.tm_sec = date[5];
  fields.tm_isdst = -1;
  const std::int64_t t = plat::makeLocalTime(&fields);
  // The 64-bit result lets dates past 2038 be caught here.
  if (t < 0 || t > INT32_MAX) return -1;
  return t;
}

}  // namespace orvan
