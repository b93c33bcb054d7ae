// The command line: the connection and output options every command shares, and the table of
// commands that each command family fills.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "output.h"

namespace orvantool {

struct ConnectionOptions {
  std::string serial;  // --serial DEV
  std::uint32_t baud = 9600;
  std::string parity = "N";
  std::uint32_t dataBits = 8;
  int stopBits = 1;
  std::string tcp;  // --tcp HOST[:PORT]
  int station = 1;
  int deviceType = -1;
  std::uint32_t timeoutMs = 1000;
  bool timeoutGiven = false;  // --timeout on the line: on Modbus/TCP the tool's own connection
  int retries = 0;            // 0: the library's count
  bool trace = false;
  std::string logFile;
};

struct GlobalOptions {
  ConnectionOptions connection;
  bool csv = false;
  bool json = false;
  bool quiet = false;
  bool utc = false;  // times in UTC ("Z") instead of local time with its offset
  Format format() const { return json ? Format::kJson : csv ? Format::kCsv : Format::kTable; }
};

struct Context;
using CommandFn = std::function<int(Context&)>;

// The commands of the line; after parsing, the one that was given runs.
class CommandTable {
 public:
  void Add(CLI::App* command, CommandFn run) { commands_.emplace_back(command, std::move(run)); }
  // The function of the parsed command (the innermost one of "string read" and the like).
  const CommandFn* Parsed() const;

 private:
  std::vector<std::pair<CLI::App*, CommandFn>> commands_;
};

// The global options, with the texts of --help.
void AddGlobalOptions(CLI::App& app, GlobalOptions* options);
// The full help footer: examples of every command and the exit statuses.
std::string HelpFooter();
// "orvan 1.4.0.60 (library 1.4.60)".
std::string VersionText();

// Number parsing shared by the commands: decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, long long min, long long max, long long* value);
// A CLI11 check of such a number; the command reads the value with Number().
CLI::Validator NumberIn(long long min, long long max);
// A CLI11 check of a time as ParseTime reads it.
CLI::Validator TimeText();
// The value of a checked number (0 for text that NumberIn would have refused).
long long Number(const std::string& text);

}  // namespace orvantool
