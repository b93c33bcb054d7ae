// What the stand-in prints: whole lines, each flushed as it is written (so piped output appears
// as it happens), optionally led by a local time stamp; in text for people or in CSV for programs.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "iohost/host.h"

namespace iohost {

struct UnitConfig;
struct WriteOrder;
struct TagResult;

// "2026-12-15T16:20:34.123": ISO-8601 local time with milliseconds.
std::string formatTimestamp(const std::tm& local, int milliseconds);
// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, CR or LF.
std::string csvField(const std::string& text);
// A message box's text as a line: without its final line end ("\n" or "\r\n"), which a box
// shows as an empty last line (the driver's own texts end with one).
std::string boxTextLine(const std::string& text);

// Milliseconds since 1970 for the stamps, on the process clock: the calendar second when the
// output was made, then the tick count's milliseconds since.
class StampClock {
 public:
  StampClock();
  std::int64_t nowMs();

 private:
  std::int64_t baseMs_;
  std::uint32_t baseTick_;
};

class LineOutput {
 public:
  // out: nullptr prints nothing. csv: a stamp is a field of its own.
  explicit LineOutput(std::ostream* out, bool timestamps = false, bool csv = false);
  // Writes the line (a stamp before it when asked and stamped), its end and flushes;
  // thread-safe.
  void line(const std::string& text, bool stamped = true);
  bool csv() const { return csv_; }
  bool timestamps() const { return timestamps_; }
  // The stamps' time source (tests): milliseconds since 1970.
  void setTimeSource(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

 private:
  std::string stamp();
  std::ostream* out_;
  bool timestamps_, csv_;
  StampClock clock_;
  std::function<std::int64_t()> nowMs_;
  std::mutex mutex_;
};

// The CSV columns (after "time" when stamps are on); kind is probe, reprobe, write, read,
// channel, statistic or transfer.
extern const char kCsvHeader[];

// What a scan run reports, line by line, in text or CSV.
class ScanReport {
 public:
  explicit ScanReport(LineOutput& out) : out_(out) {}
  void header();
  void channelFailed(const std::string& port, std::int32_t error);
  void probe(const std::string& unit, const TagResult& r, bool again, int scan);
  void writeRefused(const std::string& tag, const std::string& value, const std::string& why);
  void write(const std::string& unit, const std::string& tag, const std::string& value,
             const TagResult& r);
  void read(int scan, const std::string& unit, const std::string& tag, const TagResult& r);
  void statistics(const Statistics& s);
  void transfer(const std::string& description, int status, const std::string& path);

 private:
  void csvRow(const std::string& kind, const std::string& scan, const std::string& unit,
              const std::string& tag, const std::string& value, const TagResult* r);
  LineOutput& out_;
};

// "status 0x2008 DriverError 21 (no answer ...)", or "no completion".
std::string statusText(const TagResult& r);

}  // namespace iohost
