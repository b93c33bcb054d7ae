// The stand-in's output lines: stamps, flushing, text and CSV rows.
#include "iohost/report.h"

#include <cstdio>

#include "iohost/driver_error_text.h"
#include "iohost/scan.h"
#include "platform/clock.h"

namespace iohost {

// Formats scan results as readable text or as CSV rows and writes them one line at a time.
// ScanReport picks the form for each event and builds the line, and LineOutput adds the optional
// stamp, writes and flushes under a lock. Rows keep to the eight columns named here, leaving
// unused ones empty, so a new column must be added in csvRow() and in the rows that writeRefused()
// and transfer() build by hand.
const char kCsvHeader[] = "kind,scan,unit,tag,value,status,error,text";

std::string formatTimestamp(const std::tm& local, int milliseconds) {
  char text[40];
  // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                milliseconds);
  return text;
}

std::string boxTextLine(const std::string& text) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  return text.substr(0, end);
}

std::string csvField(const std::string& text) {
  // Only text with a comma, quote or line break is quoted; inner quotes are doubled, so a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

StampClock::StampClock() : baseMs_(plat::timeNow() * 1000), baseTick_(plat::tickCount()) {}

std::int64_t StampClock::nowMs() {
  // The wall clock is read once, at construction, and ticks supply the rest. The 32-bit unsigned
  // difference survives a counter wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  return baseMs_ + static_cast<std::uint32_t>(plat::tickCount() - baseTick_);
}

LineOutput::LineOutput(std::ostream* out, bool timestamps, bool csv)
    : out_(out), timestamps_(timestamps), csv_(csv), nowMs_([this] { return clock_.nowMs(); }) {}

std::string LineOutput::stamp() {
  const std::int64_t ms = nowMs_();
  std::int64_t seconds = ms / 1000;
  int fraction = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder: -1 ms
  // becomes second -1 with fraction 999.
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  std::tm local{};
  if (!plat::localTime(seconds, &local))
    return "0000-00-00T00:00:00.000";  // a time the system cannot break down
  return formatTimestamp(local, fraction);
}

void LineOutput::line(const std::string& text, bool stamped) {
  if (out_ == nullptr) return;
  // The lock covers the stamp as well as the text, so lines from several threads neither mix nor
  // get stamps taken out of writing order.
  std::lock_guard<std::mutex> lock(mutex_);
  if (timestamps_ && stamped) *out_ << stamp() << (csv_ ? "," : " ");
  *out_ << text << '\n';
  out_->flush();
}

std::string statusText(const TagResult& r) {
  if (!r.completed) return "no completion";
  char text[32];
  std::snprintf(text, sizeof text, "status 0x%04X ",
                static_cast<unsigned>(static_cast<std::uint16_t>(r.status)));
  return text + describeDriverError(r.error);
}

namespace {

constexpr int kPrintedCounters = 13;  // the counters the driver names

std::string hex16(std::int16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(static_cast<std::uint16_t>(v)));
  return text;
}

}  // namespace

// Kind and scan go in unquoted, so callers must pass plain words and numbers. A null result leaves
// the last three columns empty; a result that never completed puts "no completion" in the text
// column only.
void ScanReport::csvRow(const std::string& kind, const std::string& scan, const std::string& unit,
                        const std::string& tag, const std::string& value, const TagResult* r) {
  std::string row =
      kind + "," + scan + "," + csvField(unit) + "," + csvField(tag) + "," + csvField(value) + ",";
  if (r != nullptr && r->completed) {
    row += hex16(r->status) + "," + std::to_string(r->error) + "," +
           csvField(driverErrorText(r->error));
  } else if (r != nullptr) {
    row += ",,no completion";
  } else {
    row += ",,";
  }
  out_.line(row);
}

void ScanReport::header() {
  // Written unstamped, because the first column must hold the name "time" rather than a time.
  if (out_.csv())
    out_.line(out_.timestamps() ? std::string("time,") + kCsvHeader : kCsvHeader, false);
}

void ScanReport::channelFailed(const std::string& port, std::int32_t error) {
  if (out_.csv()) {
    // No request exists at this point, so a completed result with status 1 is made up to carry the
    // error through csvRow(); the port name goes in the value column.
    TagResult r;
    r.completed = true;
    r.status = 1;
    r.error = error;
    csvRow("channel", "", "", "", port, &r);
    return;
  }
  out_.line("cannot open a channel on port " + port + ": " + describeDriverError(error));
}

void ScanReport::probe(const std::string& unit, const TagResult& r, bool again, int scan) {
  const bool online = r.completed && r.status == 0;
  if (out_.csv()) {
    // The scan column is filled only for a repeated probe, since first probes run before any scan.
    csvRow(again ? "reprobe" : "probe", again ? std::to_string(scan) : "", unit, "",
           online ? "online" : "offline", &r);
    return;
  }
  out_.line("unit " + unit + ": " +
            (online ? std::string(again ? "online again" : "online")
                    : (again ? "probe again failed, " : "probe failed, ") + statusText(r)));
}

void ScanReport::writeRefused(const std::string& tag, const std::string& value,
                              const std::string& why) {
  if (out_.csv()) {
    // Built by hand because a refused write has no driver result: status and error stay empty and
    // the reason takes the text column.
    out_.line("write,,," + csvField(tag) + "," + csvField(value) + ",,," + csvField(why));
    return;
  }
  out_.line("write " + tag + " = " + value + ": " + why);
}

void ScanReport::write(const std::string& unit, const std::string& tag, const std::string& value,
                       const TagResult& r) {
  if (out_.csv()) {
    csvRow("write", "", unit, tag, value, &r);
    return;
  }
  out_.line("write unit " + unit + " " + tag + " = " + value + ": " + statusText(r));
}

void ScanReport::read(int scan, const std::string& unit, const std::string& tag,
                      const TagResult& r) {
  if (out_.csv()) {
    csvRow("read", std::to_string(scan), unit, tag, r.value, &r);
    return;
  }
  out_.line("scan " + std::to_string(scan) + " unit " + unit + " " + tag + " = " +
            (r.value.empty() && r.status != 0 ? "-" : r.value) + "  " + statusText(r));
}

void ScanReport::statistics(const Statistics& s) {
  if (!out_.csv()) out_.line("driver statistics:");
  for (int i = 0; i < kPrintedCounters; ++i) {
    if (out_.csv()) {
      // The counter's name goes in the tag column and its count in the value column.
      csvRow("statistic", "", "", s.names[i], std::to_string(s.counters[i]), nullptr);
    } else {
      out_.line("  " + s.names[i] + ": " + std::to_string(s.counters[i]));
    }
  }
}

void ScanReport::transfer(const std::string& description, int status, const std::string& path) {
  if (out_.csv()) {
    // The path takes the value column, and the status is written in decimal, unlike the
    // hexadecimal of csvRow().
    out_.line("transfer,,,," + csvField(path) + "," + std::to_string(status) + ",," +
              csvField(description));
    return;
  }
  // The description's further lines (the messages shown) are lines of their own.
  std::size_t start = 0;
  std::string first = "transfer ";
  // The <= lets an empty description still print one line. "a\nb" gives "transfer a" and then "b",
  // and a trailing newline adds an empty line.
  while (start <= description.size()) {
    std::size_t end = description.find('\n', start);
    if (end == std::string::npos) end = description.size();
    out_.line(first + description.substr(start, end - start));
    first.clear();
    start = end + 1;
  }
}

}  // namespace iohost
