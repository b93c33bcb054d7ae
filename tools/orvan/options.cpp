// Global options, help and version.
#include "options.h"

#include <cstdlib>

#include "orvan.h"

#ifndef ORVAN_TOOL_VERSION
// Fallback for a build that sets no version. The macro must be a quoted string literal, because
// VersionText joins it to "orvan " by literal concatenation.
#define ORVAN_TOOL_VERSION "0"
#endif

namespace orvantool {

// Scans the whole table and keeps the last match, because CLI11 marks both a parent and its nested
// command as parsed. A parent that has its own entry must therefore be added before its children.
// Returns null when no command in the table was given. The pointer leads into the vector, so a
// later Add can invalidate it.
const CommandFn* CommandTable::Parsed() const {
  const CommandFn* found = nullptr;
  for (const auto& command : commands_) {
    if (command.first->parsed()) found = &command.second;  // nested commands come after parents
  }
  return found;
}

void AddGlobalOptions(CLI::App& app, GlobalOptions* o) {
  ConnectionOptions& c = o->connection;
  auto* serial = app.add_option("--serial", c.serial, "Serial port of the RTU (/dev/ttyUSB0, COM3)")
                     ->option_text("DEV");
  auto* tcp =
      app.add_option("--tcp", c.tcp,
                     "Modbus/TCP server: HOST, HOST:PORT, [IPV6]:PORT (port 502 by default)")
          ->option_text("HOST[:PORT]");
  serial->excludes(tcp);
  app.add_option("--baud", c.baud, "Line speed of --serial (default 9600)")
      ->option_text("N")
      ->check(CLI::Range(300u, 1000000u));
  app.add_option("--parity", c.parity, "Parity of --serial: N, E or O (default N)")
      ->option_text("N|E|O")
      ->check(CLI::IsMember({"N", "E", "O", "n", "e", "o"}));
  app.add_option("--data-bits", c.dataBits, "Data bits of --serial: 7 or 8 (default 8)")
      ->option_text("N")
      ->check(CLI::Range(5u, 8u));
  app.add_option("--stop-bits", c.stopBits, "Stop bits of --serial: 1 or 2 (default 1)")
      ->option_text("N")
      ->check(CLI::Range(1, 2));
  app.add_option("-a,--station", c.station, "Station address of the RTU, 0..255 (default 1)")
      ->option_text("N")
      ->check(CLI::Range(0, 255));
  app.add_option("--device-type", c.deviceType,
                 "Device type for variable types and services (default -1: ask the RTU)")
      ->option_text("N");
  app.add_option("--timeout", c.timeoutMs,
                 "Answer time-out in ms, on every transport (default 1000; on Modbus/TCP the "
                 "library's 5000 unless given)")
      ->option_text("MS")
      ->check(CLI::Range(1u, 600000u));
  app.add_option("--retries", c.retries, "Attempts per request, 1..15 (default: the library's 6)")
      ->option_text("N")
      ->check(CLI::Range(1, 15));
  app.add_flag("--trace", c.trace,
               "Print every frame sent and received, with a time stamp, on standard error");
  app.add_option("--log", c.logFile, "Write the library's diagnostic log (debug level) to FILE")
      ->option_text("FILE");
  auto* csv = app.add_flag("--csv", o->csv, "Output as CSV");
  auto* json = app.add_flag("--json", o->json, "Output as JSON");
  csv->excludes(json);
  app.add_flag("-q,--quiet", o->quiet, "No progress line");
  app.add_flag("--utc", o->utc,
               "Times in UTC (2024-03-01T08:00:00Z); default local time with its offset "
               "(2024-03-01T09:00:00+01:00)");
}

std::string HelpFooter() {
  return R"(Examples:
  orvan --tcp 127.0.0.1:1502 info                    log on, show the identity
  orvan --serial /dev/ttyUSB0 --baud 19200 -a 3 info
  orvan --tcp 10.0.0.7 read 29 16 2                  variable type 29, indexes 16 and 17
  orvan --tcp 10.0.0.7 read-abs word 0x5610 4        4 registers from 0x5610
  orvan --tcp 10.0.0.7 read-abs bit 0x6E01
  orvan --tcp 10.0.0.7 write 29 16 42                write 42 to type 29 index 16
  orvan --tcp 10.0.0.7 write-abs word 0x100 1 2 3
  orvan --tcp 10.0.0.7 poll word 0x5610 2 --interval 500 --count 10
  orvan --tcp 10.0.0.7 poll word 0x100 --as int32    a long of the driver (LongDataType 1)
  orvan --tcp 10.0.0.7 string read 0x6000
  orvan --tcp 10.0.0.7 string write 0x6000 "Pump 3"
  orvan --tcp 10.0.0.7 memory 0x1000 64 --bank 0     hex dump of 64 bytes
  orvan --tcp 10.0.0.7 alerts --from -10             the 10 newest alerts
  orvan --tcp 10.0.0.7 ack                           acknowledge the alerts
  orvan --tcp 10.0.0.7 --csv history --all > h.csv   every history table as CSV
  orvan --tcp 10.0.0.7 history --table 3 --since 2024-03-01T08:00
  orvan --tcp 10.0.0.7 history --all --incremental --stamps stamps.dat
  orvan --serial COM3 send-program app.bin           download and start a program
  orvan --tcp 10.0.0.7 file list
  orvan --tcp 10.0.0.7 file get CONFIG config.bin
  orvan --tcp 10.0.0.7 file put CONFIG config.bin
  orvan --tcp 10.0.0.7 clock set                     the PC's time
  orvan --tcp 10.0.0.7 clock set 2024-03-01T08:00:00
  orvan --tcp 10.0.0.7 program stop
  orvan --tcp 10.0.0.7 program start
  orvan --tcp 10.0.0.7 loader status
  orvan --serial /dev/ttyS0 detect --scan-baud       find the RTU and the line speed
  orvan --tcp 10.0.0.7 choices 12                    list of choices 12
  orvan --tcp 10.0.0.7 --trace read-abs word 0 1     show the frames

Addresses are the library's, 0-based: holding register 0x100 (256) is the driver's reference
400257 (4xxxxx = address + 400001; 0xxxxx coils = bit address + 1).
Numbers may be decimal or hexadecimal (0x...). Times: YYYY-MM-DD[THH:MM[:SS]] (local time) or
@SECONDS since 1970. --timeout applies to every transport: without it a Modbus/TCP request is
sent once and waited for 5 s (the library's own connection); with it the tool keeps the
connection itself and each of the --retries attempts waits that long.

Exit status:
  0  done
  1  usage: a bad command line
  2  no answer, or a line or connection failure
  3  the RTU refused the request (a Modbus exception, a file it does not have)
  4  local failure: a file that cannot be read or written, an argument the library refuses
)";
}

std::string VersionText() {
  std::uint32_t major = 0, minor = 0, build = 0;
  std::string text = "orvan " ORVAN_TOOL_VERSION;
  // A result of zero means the library gave no version, and the text then ends after the tool's
  // own.
  if (OrvanGetVersion(&major, &minor, &build) != 0) {
    text += " (library " + std::to_string(major) + "." + std::to_string(minor) + "." +
            std::to_string(build) + ")";
  }
  return text;
}

// Accepts an optional minus sign, then decimal or 0x digits, and nothing else: blanks, a plus sign
// or trailing text make it fail. *value is written only on success, which Number relies on. For
// example "0x5610" gives 22032, "-10" gives -10 and "010" gives 10, since the base is passed
// explicitly and a leading zero does not mean octal.
bool ParseNumber(const std::string& text, long long min, long long max, long long* value) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (digits.empty()) return false;
  // A bare "0x" is too short to count as hexadecimal; it is then checked as decimal and refused
  // for its x.
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const std::string body = hex ? digits.substr(2) : digits;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Sixteen decimal digits stay far below the 64-bit limit and sixteen hexadecimal digits just
  // fill it, so strtoull cannot overflow. Leading zeros count towards the sixteen.
  if (body.empty() || body.size() > 16 || body.find_first_not_of(allowed) != std::string::npos) {
    return false;
  }
  const long long v = static_cast<long long>(std::strtoull(body.c_str(), nullptr, hex ? 16 : 10));
  const long long result = negative ? -v : v;
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

// The lambda holds copies of the limits because CLI11 calls it during the parse, after this
// function has returned. An empty result means accepted, any other text is the error shown:
// NumberIn(1, 255) answers "300" with "'300' is not a number 1..255".
CLI::Validator NumberIn(long long min, long long max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        // Only the check matters here. The option keeps its text, and the command converts it
        // later with Number.
        long long value = 0;
        if (ParseNumber(text, min, max, &value)) return std::string();
        return "'" + text + "' is not a number " + range;
      },
      "NUMBER");
}

CLI::Validator TimeText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The parsed time is dropped; a command that needs it calls ParseTime again on the stored
        // text.
        std::int64_t t = 0;
        if (ParseTime(text, &t)) return std::string();
        return "'" + text + "' is not a time (YYYY-MM-DD[THH:MM[:SS]] or @SECONDS)";
      },
      "TIME");
}

long long Number(const std::string& text) {
  long long value = 0;
  // The limits are the widest symmetric range of long long, so the option's own range must already
  // have been enforced by NumberIn. The result of ParseNumber can be ignored because a failure
  // leaves value at 0.
  ParseNumber(text, -0x7FFFFFFFFFFFFFFFll, 0x7FFFFFFFFFFFFFFFll, &value);
  return value;
}

}  // namespace orvantool
