// Local and UTC breakdowns of calendar time through the process's time-zone data (TZ).
#include <stdlib.h>
#include <time.h>

#include <limits>

#include "platform/clock.h"

namespace plat {
namespace {
// Converts between calendar time and broken-down fields, refusing times that time_t cannot hold,
// which matters where time_t has 32 bits.
bool fits(std::int64_t t) {
  return t >= std::numeric_limits<time_t>::min() && t <= std::numeric_limits<time_t>::max();
}
}  // namespace

bool localTime(std::int64_t t, std::tm* out) {
  if (out == nullptr || !fits(t)) return false;
  time_t value = static_cast<time_t>(t);
  return localtime_r(&value, out) != nullptr;
}

bool utcTime(std::int64_t t, std::tm* out) {
  if (out == nullptr || !fits(t)) return false;
  time_t value = static_cast<time_t>(t);
  return gmtime_r(&value, out) != nullptr;
}

std::int64_t makeLocalTime(std::tm* fields) {
  if (fields == nullptr) return -1;
  // mktime() also normalises the caller's fields, so 32 January becomes 1 February. Its -1 is both
  // the failure result and one second before the epoch.
  return static_cast<std::int64_t>(mktime(fields));
}

void loadTimeZone() {
  tzset();
}

void setTimeZone(const std::string& tz) {
  setenv("TZ", tz.c_str(), 1);
  // tzset() makes the C library take up the new TZ value at once.
  tzset();
}

}  // namespace plat
