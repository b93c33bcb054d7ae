// The command line of zelk-rtu-sim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtu_sim/faults.h"
#include "rtu_sim/model.h"

namespace rtusim {

struct InitialValue {
  std::uint8_t station;
  std::uint16_t address;
  std::uint16_t value;
  bool bit;
};

struct QueuedFault {
  Fault fault;
  int times;  // -1: every request
};

struct Options {
  bool help = false;
  bool version = false;
  bool pty = false;
  std::string serial;  // device name
  std::uint32_t baud = 9600;
  int parity = 0;
  int dataBits = 8;
  int stopBits = 1;
  std::uint32_t requireBaud = 0;
  bool pace = false;  // --pace: answers at the line's speed (serial device and pty)
  bool tcp = false;
  std::string tcpAddress = "127.0.0.1";
  std::uint16_t tcpPort = 502;
  std::vector<std::uint8_t> stations;
  std::vector<InitialValue> values;
  std::vector<QueuedFault> faults;
  bool answerAnyStation = true;
  bool logFrames = false;
  bool control = false;  // --control: commands from standard input (control_channel.h)
  std::vector<std::string> configFiles;  // --config, applied in order after the other options
  bool helpConfig = false;
};

// The program's exit statuses.
enum ExitStatus : int {
  kExitDone = 0,      // after an interrupt, --help, --help-config, --version
  kExitUsage = 1,     // a bad command line
  kExitConfig = 2,    // a configuration file refused
  kExitFrontEnd = 3,  // a front end that cannot be opened
};

// "STATION:ADDRESS=VALUE" of --register (bit false) and --bit; false when malformed.
bool parseInitialValue(const std::string& text, bool bit, InitialValue* out);
// "FAULT[*COUNT]" or "FAULT*all" of --fault; false when malformed.
bool parseQueuedFault(const std::string& text, QueuedFault* out);
// Sets one initial value in the model (the station made when it is not there).
void configureValue(const InitialValue& value, RtuModel& model);

// Parses argv; false with *error set, in words, on a bad command line (the program's usage
// error): an unknown option, a missing or bad value, no front end.
bool parseOptions(int argc, const char* const* argv, Options* out, std::string* error);
// The text of --help: every option, the faults, examples and the exit statuses.
std::string usage();
// The text of --version: "zelk-rtu-sim 1.4.0.60".
std::string versionText();
// What the program does with its options (program_setup.cpp).
// Applies stations, initial values, faults and line requirements to a model.
void configureModel(const Options& options, RtuModel& model);
// Applies the --config files in order; false with *error ("FILE:LINE: message") on the first fault.
bool loadConfigFiles(const Options& options, RtuModel& model, std::string* error);
// The section kinds of the configuration file (--help-config).
std::string configUsage();
// The local time of a log line, "2026-12-15T16:20:34.123": the calendar second when the program
// started, then the tick count's milliseconds since (exact relative to each other).
class LogStamp {
 public:
  LogStamp();
  std::string text();

 private:
  std::int64_t baseMs_;
  std::uint32_t baseTick_;
};
// "rx pty /dev/pts/3 01 03 00 00 00 0A C5 CD": direction, front end and client, hex bytes.
std::string frameLine(const std::string& frontEnd, const char* direction, const std::uint8_t* bytes,
                      std::size_t size);

}  // namespace rtusim
