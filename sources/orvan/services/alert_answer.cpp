// Alert answers: the two layouts, the name padding, the text, the message and the date.
#include "services/alert_answer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"

namespace orvan {
namespace {

static_assert(sizeof(AlertRecord) == 132, "AlertRecord is 132 bytes");
static_assert(offsetof(AlertRecord, time) == 16, "time at 16");
static_assert(offsetof(AlertRecord, message) == 20, "message at 20");
static_assert(offsetof(AlertRecord, text) == 52, "text at 52");

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kLongestText = 58;
constexpr std::size_t kDateColumn = 10;
constexpr std::size_t kMessageColumn = 28;
constexpr std::size_t kLongestMessage = 30;
constexpr std::uint8_t kFormatMarker = 0xFF;
// Two-digit years from this one on are of the 1900s, the others of the 2000s.
constexpr int kFirstYearOfThe1900s = 90;

// The local time of the first alert read in the process: it supplies the fields that a text does
// not carry. Filled once (thread-safe initialisation of a local static).
const std::tm& FirstReadLocalTime() {
  static const std::tm cached = [] {
    std::tm t = {};
    plat::localTime(plat::timeNow(), &t);
    return t;
  }();
  return cached;
}

int FullYearSince1900(int twoDigitYear) {
  return twoDigitYear >= kFirstYearOfThe1900s ? twoDigitYear : twoDigitYear + 100;
}

}  // namespace

void PrepareAlertDates() {
  FirstReadLocalTime();
}

std::uint32_t AlertTextTime(const char* text) {
  std::tm fields = FirstReadLocalTime();
  if (std::strlen(text) > kDateColumn) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    const int parsed = std::sscanf(text + kDateColumn, "%2d/%2d/%2d %2d:%2d:%2d", &day, &month,
                                   &year, &hour, &minute, &second);
    if (parsed >= 1) fields.tm_mday = day;
    if (parsed >= 2) fields.tm_mon = month - 1;
    if (parsed >= 3) fields.tm_year = FullYearSince1900(year);
    if (parsed >= 4) fields.tm_hour = hour;
    if (parsed >= 5) fields.tm_min = minute;
    if (parsed >= 6) fields.tm_sec = second;
  }
  fields.tm_isdst = -1;  // the system decides daylight saving for that date
  const std::int64_t t = plat::makeLocalTime(&fields);
  if (t < 0 || t >= 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(t);
}

std::uint32_t DecodeAlertAnswer(const std::uint8_t* d, std::size_t n, std::uint8_t requestedCode,
                                AlertRecord* record, std::int32_t* format) {
  if (n == 0) return ORVAN_E_ILLEGAL_DATA_VALUE;
  const int layout = (n > 4 && d[2] == kFormatMarker) ? d[3] : 0;
  if (layout != 0 && layout != 1) return ORVAN_E_UNKNOWN_ANSWER_VERSION;
  const std::size_t textStart = layout == 0 ? 4 : 7;
  if (n < textStart) return ORVAN_E_COMM;

  AlertRecord r = {};
  r.code = layout == 0 ? d[3] : requestedCode;
  r.attribute = layout == 0 ? (d[0] & 0x0F) : d[1];
  r.statusBit7 = (d[0] >> 7) & 1;
  r.statusBit6 = (d[0] >> 6) & 1;

  // The text as sent, at most 58 characters up to a NUL; the name's trailing NULs become spaces.
  char text[kLongestText] = {};
  const std::size_t length = std::min(n - textStart, kLongestText);
  std::memcpy(text, d + textStart, length);
  for (std::size_t i = std::min(length, kNameLength); i > 0 && text[i - 1] == '\0'; --i) {
    text[i - 1] = ' ';
  }
  std::size_t kept = 0;
  while (kept < length && text[kept] != '\0') ++kept;
  std::memcpy(r.text, text, kept);  // r.text is zero-filled: the terminator is there

  r.time = AlertTextTime(r.text);
  if (kept > kMessageColumn) {
    std::memcpy(r.message, r.text + kMessageColumn,
                std::min(kept - kMessageColumn, kLongestMessage));
  }
  *record = r;
  if (format != nullptr) *format = layout;
  return 0;
}

}  // namespace orvan
