// Parsing the command line (and configuration files) of zelk-iohost.
#include "options.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "zelk/host_interface.h"

namespace iohost_app {
namespace {

const char kUsage[] =
    "Usage: zelk-iohost --port NAME --unit ADDRESS --tag REF:TYPE [options]\n"
    "       zelk-iohost --port NAME --transfer history|alarms|ack [transfer options]\n"
    "\n"
    "Loads the ZELK driver and drives it as the SCADA I/O server does, in real time: opens a\n"
    "channel on a port, opens units, makes the given writes, then reads every tag once per\n"
    "scan and prints values, statuses and, at the end, the driver's statistics.\n"
    "\n"
    "Port and driver:\n"
    "  --port NAME          port name handed to the driver (a serial device or pty such as\n"
    "                       /dev/pts/3, or COM3); at most 63 characters\n"
    "  --device PATH        open PATH for the port instead of the port name itself\n"
    "  --baud N             line speed (default 9600)\n"
    "  --data 7|8           data bits (default 8)\n"
    "  --parity N|E|O       parity (default N)\n"
    "  --stop 1|2           stop bits (default 1)\n"
    "  --driver NAME|PATH   driver library (default ZELK: libzelk.so / ZELK.dll)\n"
    "  --ini PATH           ini file the driver reads its settings from (default: the host's\n"
    "                       ini file in the current directory)\n"
    "\n"
    "Units and tags (tags and writes belong to the --unit before them):\n"
    "  --unit ADDRESS[,OPTIONS]  a unit: its address text (Modbus slave address first) and\n"
    "                       option text (ending in 1: register numbers start at 1)\n"
    "  --capacity N         unit table size (default 16)\n"
    "  --tag REF:TYPE[[n]]  a tag to read every scan. REF: 0xxxxx coils, 1xxxxx discrete\n"
    "                       inputs, 3xxxxx input registers, 4xxxxx holding registers, with\n"
    "                       '.b' for bit b of a register (400006.3). TYPE: bit, int, real,\n"
    "                       bcd, long, longbcd, string; [n] elements (characters of a string)\n"
    "  --write REF:TYPE[[n]]=VALUES  a write made once before the first scan; VALUES are\n"
    "                       space-separated numbers (0/1 for bits) or the text of a string\n"
    "\n"
    "Transfers (the driver's transfer export runs on a thread of its own while the scans of\n"
    "the tags given go on; the program ends when the transfer and the scans have ended):\n"
    "  --transfer KIND      history: upload history tables; alarms: upload the alarm stack;\n"
    "                       ack: acknowledge the RTU's alarms. --unit is optional then\n"
    "  --table 1|2|3        history tables: 1 every table (Zelk_ChrDG.txt), 2 analog\n"
    "                       chronology and sampling (Zelk_ChrAN.txt), 3 sampling\n"
    "                       (Zelk_ChrSP.txt); default 1\n"
    "  --station N          the RTU's slave address (default: the first --unit's, else 1)\n"
    "  --bin DIR            directory of the upload files, handed to the driver as\n"
    "                       [CTEDIT] BIN of its ini (default: the ini's, else the root)\n"
    "  --pause MS           pause after each write to the RTU (the driver raises it to\n"
    "                       300 at least; default 300)\n"
    "  Prints the path and line count of the file written, and the messages shown.\n"
    "\n"
    "Scanning:\n"
    "  --scan-ms N          time from one scan to the next (default 1000)\n"
    "  --scans N            number of scans (default 0: until Ctrl-C)\n"
    "  --timeout-ms N       longest wait for one request (default: from the driver's\n"
    "                       retries and time-outs)\n"
    "  --trace MODE         print the driver's frame trace: 0 every frame, 1 frames of\n"
    "                       requests other than reads and of errors, 2 errors only\n"
    "  --config FILE        read options from FILE, one per line without the leading '--'\n"
    "                       (\"unit 1\", \"tag 400001:int\"); '#' starts a comment line\n"
    "  --quiet              print no message boxes, reports or host faults\n"
    "  --help               show this text\n"
    "\n"
    "Exit status: 0 all requests succeeded, 1 bad command line, 2 driver not loaded,\n"
    "3 channel not opened, 4 a probe, write or read failed, 5 a request never completed,\n"
    "6 the transfer failed (it showed a message, or wrote no file).\n";

bool toNumber(const std::string& text, long lo, long hi, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool readConfigFile(const std::string& path, std::vector<std::string>* args, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the configuration file '" + path + "'";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    std::size_t e = line.find_last_not_of(" \t\r");
    std::string body = line.substr(b, e - b + 1);
    std::size_t space = body.find_first_of(" \t");
    args->push_back("--" + body.substr(0, space));
    if (space != std::string::npos) {
      args->push_back(body.substr(body.find_first_not_of(" \t", space)));
    }
  }
  return true;
}

}  // namespace

const char* usageText() {
  return kUsage;
}

bool parseCommandLine(const std::vector<std::string>& input, ProgramOptions* out,
                      std::string* error) {
  std::vector<std::string> args = input;
  ProgramOptions o;
  o.scan.scans = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (a.compare(0, 2, "--") != 0) {
      *error = "unexpected argument '" + a + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "option " + a + " needs a value";
      return false;
    }
    const std::string v = args[++i];
    long n = 0;
    if (a == "--port") {
      if (v.empty() || v.size() >= zelk::kPortNameSize) {
        *error = "the port name must have 1 to 63 characters";
        return false;
      }
      o.scan.port = v;
    } else if (a == "--device") {
      o.device = v;
    } else if (a == "--baud") {
      if (!toNumber(v, 1, 4000000, &n)) {
        *error = "bad line speed '" + v + "'";
        return false;
      }
      o.serial.baud = static_cast<std::uint32_t>(n);
    } else if (a == "--data") {
      if (!toNumber(v, 7, 8, &n)) {
        *error = "data bits are 7 or 8";
        return false;
      }
      o.serial.dataBits = static_cast<std::uint8_t>(n);
    } else if (a == "--parity") {
      char p =
          v.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : '?';
      if (p != 'N' && p != 'E' && p != 'O') {
        *error = "parity is N, E or O";
        return false;
      }
      o.serial.parity = p == 'N'   ? plat::kNoParity
                        : p == 'E' ? plat::kEvenParity
                                   : plat::kOddParity;
    } else if (a == "--stop") {
      if (!toNumber(v, 1, 2, &n)) {
        *error = "stop bits are 1 or 2";
        return false;
      }
      o.serial.stopBits = n == 1 ? plat::kOneStopBit : plat::kTwoStopBits;
    } else if (a == "--driver") {
      o.driver = v;
    } else if (a == "--ini") {
      o.ini = v;
    } else if (a == "--unit") {
      iohost::UnitConfig unit;
      std::size_t comma = v.find(',');
      unit.address = v.substr(0, comma);
      if (comma != std::string::npos) unit.options = v.substr(comma + 1);
      if (unit.address.empty()) {
        *error = "a unit needs its address text";
        return false;
      }
      o.scan.units.push_back(unit);
    } else if (a == "--capacity") {
      if (!toNumber(v, 1, 32767, &n)) {
        *error = "the unit capacity is 1 to 32767";
        return false;
      }
      o.scan.unitCapacity = static_cast<int>(n);
    } else if (a == "--tag" || a == "--write") {
      if (o.scan.units.empty()) {
        *error = a + " " + v + " comes before any --unit";
        return false;
      }
      std::size_t eq = a == "--write" ? v.find('=') : std::string::npos;
      if (a == "--write" && eq == std::string::npos) {
        *error = "write " + v + " has no '=VALUES'";
        return false;
      }
      iohost::Tag tag;
      if (!iohost::parseTag(v.substr(0, eq), &tag, error)) return false;
      if (a == "--tag") {
        o.scan.units.back().tags.push_back(tag);
      } else {
        iohost::WriteOrder w;
        w.unit = o.scan.units.size() - 1;
        w.tag = tag;
        w.value = v.substr(eq + 1);
        std::vector<std::uint8_t> bytes;
        if (!iohost::encodeValues(tag, w.value, &bytes, error)) return false;
        o.scan.writes.push_back(w);
      }
    } else if (a == "--scan-ms") {
      if (!toNumber(v, 0, 86400000, &n)) {
        *error = "bad scan time '" + v + "'";
        return false;
      }
      o.scan.scanMs = static_cast<std::uint32_t>(n);
    } else if (a == "--scans") {
      if (!toNumber(v, 0, 2147483647, &n)) {
        *error = "bad number of scans '" + v + "'";
        return false;
      }
      o.scan.scans = static_cast<int>(n);
    } else if (a == "--timeout-ms") {
      if (!toNumber(v, 1, 86400000, &n)) {
        *error = "bad time-out '" + v + "'";
        return false;
      }
      o.scan.completionTimeoutMs = static_cast<std::uint32_t>(n);
    } else if (a == "--trace") {
      if (!toNumber(v, 0, 2, &n)) {
        *error = "the trace mode is 0, 1 or 2";
        return false;
      }
      o.scan.traceMode = static_cast<int>(n);
    } else if (a == "--transfer") {
      o.transfer = true;
      if (v == "history") {
        o.transferConfig.kind = iohost::TransferKind::kHistory;
      } else if (v == "alarms") {
        o.transferConfig.kind = iohost::TransferKind::kAlarms;
      } else if (v == "ack") {
        o.transferConfig.kind = iohost::TransferKind::kAcknowledge;
      } else {
        *error = "the transfer is history, alarms or ack";
        return false;
      }
    } else if (a == "--table") {
      if (!toNumber(v, 1, 3, &n)) {
        *error = "the history table kind is 1, 2 or 3";
        return false;
      }
      o.transferConfig.table = static_cast<int>(n);
    } else if (a == "--station") {
      if (!toNumber(v, 0, 255, &n)) {
        *error = "the station is 0 to 255";
        return false;
      }
      o.transferConfig.station = static_cast<int>(n);
      o.stationGiven = true;
    } else if (a == "--bin") {
      o.transferConfig.setBinDirectory = true;
      o.transferConfig.binDirectory = v;
    } else if (a == "--pause") {
      if (!toNumber(v, 0, 2147483647, &n)) {
        *error = "bad pause '" + v + "'";
        return false;
      }
      o.transferConfig.pauseMs = static_cast<int>(n);
    } else if (a == "--config") {
      std::vector<std::string> more;
      if (!readConfigFile(v, &more, error)) return false;
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, more.begin(), more.end());
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (!o.help) {
    if (o.scan.port.empty()) {
      *error = "no --port given";
      return false;
    }
    if (o.scan.units.empty() && !o.transfer) {
      *error = "no --unit given";
      return false;
    }
    if (o.transfer && !o.stationGiven && !o.scan.units.empty()) {
      o.transferConfig.station = std::atoi(o.scan.units.front().address.c_str());
    }
  }
  *out = o;
  return true;
}

}  // namespace iohost_app
