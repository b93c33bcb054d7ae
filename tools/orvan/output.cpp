// Tables, CSV and JSON.
#include "output.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace orvantool {
namespace {

// Strings are taken out directly because dump() would put them in quotes and escape them. Numbers,
// arrays and objects are shown in their JSON form.
std::string Plain(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  return value.dump();
}

// Width is counted in bytes and text is never cut. The early return also keeps the subtraction
// below from going under zero.
std::string Padded(const std::string& text, int width, bool right) {
  if (static_cast<int>(text.size()) >= width) return text;
  const std::string fill(static_cast<std::size_t>(width) - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t DaysOf(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const int shifted = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * shifted + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The fields read as a UTC time.
std::int64_t SecondsOf(const std::tm& f) {
  return DaysOf(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday) * 86400 + f.tm_hour * 3600 +
         f.tm_min * 60 + f.tm_sec;
}

}  // namespace

std::string Output::Text(const Column& column, const nlohmann::json& value) const {
  // Only integers take the hexadecimal form; a null or a string in a hex column falls through to
  // Plain.
  if (column.hex && value.is_number_integer()) {
    char text[24];
    // Four digits are the minimum, not the limit: 22016 becomes 0x5600, and larger values simply
    // grow. The buffer holds the prefix, sixteen digits and the terminator.
    std::snprintf(text, sizeof text, "0x%04llX",
                  static_cast<unsigned long long>(value.get<long long>()));
    return text;
  }
  return Plain(value);
}

// Must come before the first Row, which matches its values to these columns by position. Resetting
// firstRow_ lets one Output write several lists in turn.
void Output::Begin(std::vector<Column> columns) {
  columns_ = std::move(columns);
  firstRow_ = true;
  if (format_ == Format::kJson) {
    out_ << "[";
  } else {
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) line += format_ == Format::kCsv ? "," : "  ";
      line += format_ == Format::kCsv ? CsvField(columns_[i].name)
                                      : Padded(columns_[i].name, columns_[i].width, false);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_ << line << "\n";
  }
  out_.flush();
}

void Output::Row(const std::vector<nlohmann::json>& values) {
  if (format_ == Format::kJson) {
    // The ordered variant keeps the keys in column order; the plain json type would sort them by
    // name.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The shorter of the two lists decides, so surplus values are dropped and missing ones leave
    // the row short.
    for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
      object[columns_[i].name] = values[i];
    }
    // The comma goes in front of a record because a row cannot know whether another will follow.
    // This lets each row be written at once.
    out_ << (firstRow_ ? "\n" : ",\n") << object.dump();
  } else {
    std::string line;
    for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
      const std::string text = Text(columns_[i], values[i]);
      if (format_ == Format::kCsv) {
        if (i > 0) line += ",";
        line += CsvField(text);
      } else {
        if (i > 0) line += "  ";
        // The test looks at the original value, not its text, so hexadecimal numbers are aligned
        // right as well.
        line += Padded(text, columns_[i].width, values[i].is_number());
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_ << line << "\n";
  }
  firstRow_ = false;
  out_.flush();
}

void Output::End() {
  // With no rows the bracket closes on the same line, giving "[]".
  if (format_ == Format::kJson) out_ << (firstRow_ ? "]\n" : "\n]\n");
  out_.flush();
}

void Output::Record(const Fields& fields) {
  if (format_ == Format::kJson) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& field : fields) object[field.first] = field.second;
    out_ << object.dump(2) << "\n";
  } else if (format_ == Format::kCsv) {
    out_ << "field,value\n";
    for (const auto& field : fields) {
      out_ << CsvField(field.first) << "," << CsvField(Plain(field.second)) << "\n";
    }
  } else {
    // The longest name sets the column. With "state" and "status_bytes" the width is 12, so each
    // name with its colon is padded to 13 and the values line up.
    std::size_t width = 0;
    for (const auto& field : fields) width = std::max(width, field.first.size());
    for (const auto& field : fields) {
      out_ << Padded(field.first + ":", static_cast<int>(width) + 1, false) << " "
           << Plain(field.second) << "\n";
    }
  }
  out_.flush();
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string IsoTime(std::int64_t t, bool utc) {
  std::tm fields = {};
  if (!(utc ? plat::utcTime(t, &fields) : plat::localTime(t, &fields))) return "";
  char text[80];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", fields.tm_year + 1900,
                        fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                        fields.tm_sec);
  if (utc) return std::string(text, static_cast<std::size_t>(n)) + "Z";
  // The offset: the local fields read as if they were UTC, less the time itself.
  const std::int64_t offset = SecondsOf(fields) - t;
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%c%02d:%02d",
                offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

bool ParseTime(const std::string& text, std::int64_t* t) {
  if (text.empty()) return false;
  const std::string digits = text[0] == '@' ? text.substr(1) : text;
  // Tested before the date form, so bare digits such as 20240301 are seconds and not a date.
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
    // Twelve digits always fit 64 bits, so stoll below cannot throw.
    if (digits.size() > 12) return false;
    *t = std::stoll(digits);
    return true;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  int n = 0;
  // %n stores the position reached and is not counted in the result. A date alone gives 3 fields,
  // hours and minutes give 6, seconds give 7. "2024-03-01T08:00" yields 6 with n at 16, its full
  // length; comparing n with the length is what refuses trailing text.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &year, &month,
                                 &day, &n, &separator, &hour, &minute, &n, &second, &n);
  const bool dateOnly = fields == 3 && n == static_cast<int>(text.size());
  const bool withTime =
      fields >= 6 && (separator == 'T' || separator == ' ') && n == static_cast<int>(text.size());
  if (!dateOnly && !withTime) return false;
  // Second 60 is let through for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  std::tm fieldsTm = {};
  fieldsTm.tm_year = year - 1900;
  fieldsTm.tm_mon = month - 1;
  fieldsTm.tm_mday = day;
  fieldsTm.tm_hour = hour;
  fieldsTm.tm_min = minute;
  fieldsTm.tm_sec = second;
  // A negative value leaves it to the conversion to find out whether daylight saving time applies.
  fieldsTm.tm_isdst = -1;
  const std::int64_t value = plat::makeLocalTime(&fieldsTm);
  if (value < 0) return false;
  *t = value;
  return true;
}

}  // namespace orvantool
