// Results as a readable table, CSV or JSON. Every record is written as soon as it is known and
// the stream flushed behind it, so output piped to a file or a program arrives line by line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvantool {

enum class Format { kTable, kCsv, kJson };

struct Column {
  std::string name;  // the table heading, the CSV heading and the JSON key
  int width = 8;     // table column width (longer values widen their row)
  bool hex = false;  // numbers shown as 0x%04X in the table and CSV (JSON keeps the number)
};

using Fields = std::vector<std::pair<std::string, nlohmann::json>>;

class Output {
 public:
  Output(Format format, std::ostream& out) : format_(format), out_(out) {}

  // A list of records: Begin, Row for each, End.
  void Begin(std::vector<Column> columns);
  void Row(const std::vector<nlohmann::json>& values);
  void End();
  // One record of named fields: "name: value" lines, CSV "field,value" rows, a JSON object.
  void Record(const Fields& fields);

  Format format() const { return format_; }

 private:
  std::string Text(const Column& column, const nlohmann::json& value) const;

  Format format_;
  std::ostream& out_;
  std::vector<Column> columns_;
  bool firstRow_ = true;
};

// The CSV form of one field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
// "2024-03-01T09:00:00+01:00": a calendar time as ISO 8601 local time with its offset; with utc
// "2024-03-01T08:00:00Z".
std::string IsoTime(std::int64_t t, bool utc);
// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" (T or a blank) as local time, or a number of
// seconds since 1970 ("@1700000000" or "1700000000"). False for anything else.
bool ParseTime(const std::string& text, std::int64_t* t);

}  // namespace orvantool
