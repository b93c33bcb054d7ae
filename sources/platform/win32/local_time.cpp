// Local and UTC breakdowns of calendar time through the C run time (64-bit time).
#include <stdlib.h>
#include <time.h>

#include "platform/clock.h"

namespace plat {

bool localTime(std::int64_t t, std::tm* out) {
  if (out == nullptr) return false;
  __time64_t value = t;
  return _localtime64_s(out, &value) == 0;
}

bool utcTime(std::int64_t t, std::tm* out) {
  if (out == nullptr) return false;
  __time64_t value = t;
  return _gmtime64_s(out, &value) == 0;
}

std::int64_t makeLocalTime(std::tm* fields) {
  if (fields == nullptr) return -1;
  return _mktime64(fields);
}

void loadTimeZone() {
  _tzset();
}

void setTimeZone(const std::string& tz) {
  _putenv_s("TZ", tz.c_str());
  _tzset();
}

}  // namespace plat
