// The command line of zelk-iohost.
#pragma once

#include <string>
#include <vector>

#include "iohost/port.h"
#include "iohost/scan.h"
#include "iohost/transfer.h"

namespace iohost_app {

// The re-probe interval of offline units when none is given.
constexpr std::uint32_t kDefaultReprobeSeconds = 10;

struct ProgramOptions {
  bool help = false;
  bool version = false;
  std::string driver = "ZELK";
  std::string ini;     // empty: the host's default ini file in the current directory
  std::string device;  // empty: the port name is the device
  iohost::SerialSettings serial;
  bool quiet = false;
  bool timestamps = false;  // each output line starts with the local time
  bool csv = false;         // CSV lines instead of text
  iohost::ScanConfig scan;
  bool transfer = false;  // --transfer given
  bool stationGiven = false;
  iohost::TransferConfig transferConfig;
};

// Parses the arguments (without the program name); false with *error set when refused. Option
// files (--config) are read where they are named; their errors name the file and the line.
bool parseCommandLine(const std::vector<std::string>& args, ProgramOptions* out,
                      std::string* error);
std::string usageText();
std::string versionText();

}  // namespace iohost_app
