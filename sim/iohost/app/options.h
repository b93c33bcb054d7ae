// The command line of zelk-iohost.
#pragma once

#include <string>
#include <vector>

#include "iohost/port.h"
#include "iohost/scan.h"
#include "iohost/transfer.h"

namespace iohost_app {

struct ProgramOptions {
  bool help = false;
  std::string driver = "ZELK";
  std::string ini;     // empty: the host's default ini file in the current directory
  std::string device;  // empty: the port name is the device
  iohost::SerialSettings serial;
  bool quiet = false;
  iohost::ScanConfig scan;
  bool transfer = false;  // --transfer given
  bool stationGiven = false;
  iohost::TransferConfig transferConfig;
};

// Parses the arguments (without the program name); false with *error set when refused.
bool parseCommandLine(const std::vector<std::string>& args, ProgramOptions* out,
                      std::string* error);
const char* usageText();

}  // namespace iohost_app
