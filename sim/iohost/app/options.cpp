// Parsing the command line (on CLI11) and the option files of zelk-iohost.
#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "zelk/host_interface.h"

#ifndef ZELK_IOHOST_VERSION
// Used when the build defines no version. A build that defines one must give it as a quoted
// string, because the code appends it to a std::string.
#define ZELK_IOHOST_VERSION "unknown"
#endif

namespace iohost_app {
namespace {

const char kDescription[] =
    "Loads the ZELK driver and drives it as the SCADA I/O server does, in real time: opens a\n"
    "channel on a port, opens units, makes the given writes, then reads every tag once per\n"
    "scan and prints values, statuses and, at the end, the driver's statistics. Tags and\n"
    "writes belong to the --unit before them.";

// The exit statuses are written out here by hand. 130 and 143 repeat kStoppedByInterrupt and
// kStoppedByTermination in main.cpp, so a change there needs one here too.
const char kFooter[] =
    "Examples:\n"
    "  zelk-iohost --port /dev/pts/3 --unit 1 --tag 400001:int[2] --scans 3 --scan-ms 200\n"
    "  zelk-iohost --port COM3 --baud 19200 --parity E --unit 1 --tag 000001:bit[8] \\\n"
    "      --write 400010:long=123456 --timestamps\n"
    "  zelk-iohost --port tcp:192.168.1.50:4001 --unit 7 --tag 300001:real --csv > log.csv\n"
    "  zelk-iohost --port /dev/pts/3 --transfer history --history-set 1 --bin /tmp/upload\n"
    "  zelk-iohost --config plant.cfg --scans 10\n"
    "\n"
    "An option file (--config) holds one option a line without the leading '--' (\"unit 1\",\n"
    "\"tag 400001:int\", \"reprobe-interval 30\", \"csv\"); '#' starts a comment line.\n"
    "\n"
    "Tag addresses are the driver's references, counted from 1: 400001 is holding register 0\n"
    "on the wire, the address orvan and the library call 0 (4xxxxx = 0-based address + 400001,\n"
    "3xxxxx input registers, 0xxxxx coils and 1xxxxx discrete inputs likewise).\n"
    "\n"
    "Exit status: 0 all requests succeeded, 1 bad command line, 2 driver not loaded,\n"
    "3 channel not opened, 4 a probe, write or read failed, 5 a request never completed,\n"
    "6 the transfer failed (it showed a message, or wrote no file), 130 a second Ctrl-C or\n"
    "143 SIGTERM stopped a transfer before its end.\n"
    "\n"
    "Ctrl-C ends the scans after the one in progress. During a transfer the first Ctrl-C lets\n"
    "the transfer finish; a second one, or SIGTERM, ends the program at once, the previous\n"
    "upload file left as it was.\n";

// An option that takes a value. The name has no dashes because it serves three ways: as "--name"
// on the command line, as the key of an option file's line, and as the text applyValue compares.
struct ValueOption {
  const char* name;
  const char* value;  // the value's name in the help
  const char* help;
};

// A new entry also needs its branch in applyValue. Without one the option shows in the help and is
// then refused there as unknown.
const ValueOption kValueOptions[] = {
    {"port", "NAME",
     "port name handed to the driver: a serial device or pty (/dev/pts/3, COM3), or\n"
     "tcp:HOST:PORT for raw RTU frames over TCP (a serial device server); 1 to 63 characters"},
    {"device", "PATH", "open PATH (or tcp:HOST:PORT) for the port instead of the port name itself"},
    {"baud", "N", "line speed (default 9600)"},
    {"data", "7|8", "data bits (default 8)"},
    {"parity", "N|E|O", "parity (default N)"},
    {"stop", "1|2", "stop bits (default 1)"},
    {"driver", "NAME|PATH", "driver library (default ZELK: libzelk.so / ZELK.dll)"},
    {"ini", "PATH",
     "ini file the driver reads its settings from; it must exist (default: the host's ini\n"
     "file in the current directory, read as empty when it is not there)"},
    {"unit", "ADDRESS[,OPTIONS]",
     "a unit: its address text (Modbus slave address 0 to 255 first; every number in it\n"
     "0 to 255) and option text (ending in 1: register numbers start at 1)"},
    {"capacity", "N", "unit table size (default 16)"},
    {"tag", "REF:TYPE[[n]]",
     "a tag to read every scan. REF: 0xxxxx coils, 1xxxxx discrete inputs, 3xxxxx input\n"
     "registers, 4xxxxx holding registers, with '.b' for bit b of a register (400006.3).\n"
     "TYPE: bit, int, real, bcd, long, longbcd, string; [n] elements (characters of a string)"},
    {"write", "REF:TYPE[[n]]=VALUES",
     "a write made once before the first scan; VALUES are space-separated numbers (0/1 for\n"
     "bits) or the text of a string"},
    {"scan-ms", "N", "time from one scan to the next (default 1000)"},
    {"scans", "N", "number of scans (default 0: until Ctrl-C)"},
    {"timeout-ms", "N",
     "longest wait for one request (default: from the driver's retries and time-outs)"},
    {"reprobe-interval", "SECONDS",
     "probe an offline unit again this long after its last probe (default 10; 0: never)"},
    {"trace", "MODE",
     "print the driver's frame trace: 0 every frame, 1 frames of requests other than reads\n"
     "and of errors, 2 errors only"},
    {"transfer", "KIND",
     "run a transfer of the driver on a thread of its own while the scans go on: history\n"
     "(upload history tables), alarms (upload the alarm stack), ack (acknowledge the RTU's\n"
     "alarms). --unit is optional then. Prints the file written and the messages shown"},
    {"history-set", "1|2|3",
     "the driver's history set to upload: 1 every table (Zelk_ChrDG.txt), 2 analog\n"
     "chronology and sampling (Zelk_ChrAN.txt), 3 sampling (Zelk_ChrSP.txt); default 1.\n"
     "Not a table number (orvan history --table N is the library's table N)"},
    {"table", "1|2|3", "the old name of --history-set"},
    {"station", "N",
     "the RTU's slave address for a transfer (default: the first --unit's, else 1)"},
    {"bin", "DIR",
     "directory of the upload files, handed to the driver as [CTEDIT] BIN of its ini\n"
     "(default: the ini's, else the root)"},
    {"pause", "MS", "pause after each write to the RTU in a transfer (at least 300; default 300)"},
    {"config", "FILE", "read options from FILE, one a line (see below)"},
};

struct FlagOption {
  const char* name;
  const char* help;
};

// A new flag also needs its line in setFlag, which does nothing for a name it does not know.
const FlagOption kFlagOptions[] = {
    {"quiet", "print no message boxes, reports, host faults or transfer progress line"},
    {"timestamps", "start each output line with the local time (2026-12-15T16:20:34.123)"},
    {"csv", "print CSV lines (kind,scan,unit,tag,value,status,error,text) instead of text"},
};

// A file named on the command line is read at depth 0 and each file named inside another one level
// deeper, so eight can be open in a chain and the ninth is refused. This is what ends a file that
// names itself.
constexpr int kMaxConfigDepth = 8;

// Reads a decimal number from lo to hi, both included. *out is written only on success, so a
// caller's variable keeps its value after a refusal.
bool toNumber(const std::string& text, long lo, long hi, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end at the 'x' and is
  // refused instead of being read as 12.
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool isValueOption(const std::string& name) {
  for (const ValueOption& o : kValueOptions) {
    if (name == o.name) return true;
  }
  return false;
}

bool isFlagOption(const std::string& name) {
  for (const FlagOption& o : kFlagOptions) {
    if (name == o.name) return true;
  }
  return false;
}

// The driver reads a unit's address text as numbers, each kept in a byte, the first being the
// Modbus slave address: the text must start with one, and none may be above 255 (the driver would
// silently take 300 for 44).
bool checkUnitAddress(const std::string& text, std::string* error) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    *error = "the unit address '" + text + "' does not start with a slave address (0 to 255)";
    return false;
  }
  // Every run of digits is checked and anything else only separates runs. In "7.300" the 7 passes,
  // the dot is skipped and 300 is refused.
  for (std::size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // With no further non-digit the run reaches the end of the text, and npos has to become its
    // length for the subtraction below.
    std::size_t end = text.find_first_not_of("0123456789", i);
    if (end == std::string::npos) end = text.size();
    const std::string digits = text.substr(i, end - i);
    // The length is tested first, so std::stoi sees at most three digits and cannot throw for a
    // number out of range. It also refuses longer forms of small numbers, such as "0005".
    if (digits.size() > 3 || std::stoi(digits) > 255) {
      *error = "the unit address '" + text + "' has " + digits +
               " in it: every number of an address is 0 to 255 (the slave address first)";
      return false;
    }
    i = end;
  }
  return true;
}

// Flags can only be turned on, so it does not matter how often or in what order they are given, on
// the command line or in a file.
void setFlag(const std::string& name, ProgramOptions* o) {
  if (name == "quiet") o->quiet = true;
  if (name == "timestamps") o->timestamps = true;
  if (name == "csv") o->csv = true;
}

// Declared ahead because the two functions call each other: a file's lines go through applyValue,
// and its "config" option comes back to applyConfigFile.
bool applyValue(const std::string& a, const std::string& v, ProgramOptions* o, std::string* error,
                int depth);

// An option file: one option a line; errors name the file and the line.
bool applyConfigFile(const std::string& path, ProgramOptions* o, std::string* error, int depth) {
  // Tested before the file is opened, so a chain of files that never ends stops here with a
  // message.
  if (depth >= kMaxConfigDepth) {
    *error = path + ": option files nested too deep";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the configuration file '" + path + "'";
    return false;
  }
  std::string line;
  // Blank and comment lines are counted as well, since continue still runs the increment. The
  // number in a message is therefore the one an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    // The carriage return counts as blank, so files with CRLF line ends read the same as others.
    std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    std::size_t e = line.find_last_not_of(" \t\r");
    std::string body = line.substr(b, e - b + 1);
    // Only the first blank splits the line; later ones belong to the value. "write 400010:int[2]=5
    // 6" gives the key "write" and the value "400010:int[2]=5 6".
    std::size_t space = body.find_first_of(" \t");
    std::string key = body.substr(0, space);
    // The line was trimmed at its end, so some text always follows a blank found here and the
    // inner search cannot return npos.
    std::string value =
        space == std::string::npos ? "" : body.substr(body.find_first_not_of(" \t", space));
    if (isFlagOption(key) && space == std::string::npos) {
      setFlag(key, o);
      continue;
    }
    if (!isValueOption(key) && !isFlagOption(key)) {
      *error = where + "unknown key '" + key + "'";
      return false;
    }
    // The key is known by now, so two mistakes remain: a flag with something after it, or a value
    // option with nothing after it.
    if (space == std::string::npos || isFlagOption(key)) {
      *error = where +
               (isFlagOption(key) ? "'" + key + "' takes no value" : "'" + key + "' needs a value");
      return false;
    }
    std::string why;
    if (!applyValue(key, value, o, &why, depth + 1)) {
      *error = why.compare(0, path.size(), path) == 0 ? why : where + why;
      return false;
    }
  }
  return true;
}

// Checks and stores one option, whether it came from the command line or from a file, so both
// follow the same rules. On failure *error is set and *o may be partly changed; parseCommandLine
// then drops the whole set.
bool applyValue(const std::string& a, const std::string& v, ProgramOptions* o, std::string* error,
                int depth) {
  long n = 0;
  if (a == "port") {
    // The limit is the driver interface's constant, but the 63 in the message is plain text and
    // has to follow it.
    if (v.empty() || v.size() >= zelk::kPortNameSize) {
      *error = "the port name must have 1 to 63 characters";
      return false;
    }
    o->scan.port = v;
  } else if (a == "device") {
    o->device = v;
  } else if (a == "baud") {
    if (!toNumber(v, 1, 4000000, &n)) {
      *error = "bad line speed '" + v + "'";
      return false;
    }
    o->serial.baud = static_cast<std::uint32_t>(n);
  } else if (a == "data") {
    if (!toNumber(v, 7, 8, &n)) {
      *error = "data bits are 7 or 8";
      return false;
    }
    o->serial.dataBits = static_cast<std::uint8_t>(n);
  } else if (a == "parity") {
    // A single letter is taken in either case, so "e" means E. Any other length becomes '?', which
    // the test below refuses.
    char p =
        v.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : '?';
    if (p != 'N' && p != 'E' && p != 'O') {
      *error = "parity is N, E or O";
      return false;
    }
    o->serial.parity = p == 'N' ? plat::kNoParity : p == 'E' ? plat::kEvenParity : plat::kOddParity;
  } else if (a == "stop") {
    if (!toNumber(v, 1, 2, &n)) {
      *error = "stop bits are 1 or 2";
      return false;
    }
    o->serial.stopBits = n == 1 ? plat::kOneStopBit : plat::kTwoStopBits;
  } else if (a == "driver") {
    o->driver = v;
  } else if (a == "ini") {
    // Named, the file must be there: a mistyped name would run the driver on its defaults.
    if (!plat::fileExists(v) || plat::directoryExists(v)) {
      *error = "the ini file '" + v + "' does not exist (or is not a file)";
      return false;
    }
    o->ini = v;
  } else if (a == "unit") {
    iohost::UnitConfig unit;
    // Only the first comma splits: "5,1" is address "5" with option text "1", and further commas
    // stay in the option text. Without a comma, substr takes the whole value as the address.
    std::size_t comma = v.find(',');
    unit.address = v.substr(0, comma);
    if (comma != std::string::npos) unit.options = v.substr(comma + 1);
    if (unit.address.empty()) {
      *error = "a unit needs its address text";
      return false;
    }
    if (!checkUnitAddress(unit.address, error)) return false;
    o->scan.units.push_back(unit);
  } else if (a == "capacity") {
    if (!toNumber(v, 1, 32767, &n)) {
      *error = "the unit capacity is 1 to 32767";
      return false;
    }
    o->scan.unitCapacity = static_cast<int>(n);
  } else if (a == "tag" || a == "write") {
    // Both options attach to the last unit given. With no unit, back() would be undefined and
    // size() - 1 would wrap round to a huge index.
    if (o->scan.units.empty()) {
      *error = "--" + a + " " + v + " comes before any --unit";
      return false;
    }
    // For a tag eq stays npos, so the substr below takes the whole value as the reference. A write
    // splits at its first '=', so the text written to a string may hold more of them.
    std::size_t eq = a == "write" ? v.find('=') : std::string::npos;
    if (a == "write" && eq == std::string::npos) {
      *error = "write " + v + " has no '=VALUES'";
      return false;
    }
    iohost::Tag tag;
    if (!iohost::parseTag(v.substr(0, eq), &tag, error)) return false;
    if (a == "tag") {
      o->scan.units.back().tags.push_back(tag);
    } else {
      iohost::WriteOrder w;
      // Kept as an index, because a later --unit may make the vector move its elements, which
      // would leave a pointer dangling.
      w.unit = o->scan.units.size() - 1;
      w.tag = tag;
      w.value = v.substr(eq + 1);
      // The encoded bytes are dropped. Encoding here only proves that the values suit the tag, so
      // a bad one is refused as a command line error before a driver is loaded; the order itself
      // keeps the text.
      std::vector<std::uint8_t> bytes;
      if (!iohost::encodeValues(tag, w.value, &bytes, error)) return false;
      o->scan.writes.push_back(w);
    }
  } else if (a == "scan-ms") {
    if (!toNumber(v, 0, 86400000, &n)) {
      *error = "bad scan time '" + v + "'";
      return false;
    }
    o->scan.scanMs = static_cast<std::uint32_t>(n);
  } else if (a == "scans") {
    if (!toNumber(v, 0, 2147483647, &n)) {
      *error = "bad number of scans '" + v + "'";
      return false;
    }
    o->scan.scans = static_cast<int>(n);
  } else if (a == "timeout-ms") {
    if (!toNumber(v, 1, 86400000, &n)) {
      *error = "bad time-out '" + v + "'";
      return false;
    }
    o->scan.completionTimeoutMs = static_cast<std::uint32_t>(n);
  } else if (a == "trace") {
    if (!toNumber(v, 0, 2, &n)) {
      *error = "the trace mode is 0, 1 or 2";
      return false;
    }
    o->scan.traceMode = static_cast<int>(n);
  } else if (a == "transfer") {
    o->transfer = true;
    if (v == "history") {
      o->transferConfig.kind = iohost::TransferKind::kHistory;
    } else if (v == "alarms") {
      o->transferConfig.kind = iohost::TransferKind::kAlarms;
    } else if (v == "ack") {
      o->transferConfig.kind = iohost::TransferKind::kAcknowledge;
    } else {
      *error = "the transfer is history, alarms or ack";
      return false;
    }
  } else if (a == "history-set" || a == "table") {
    // Both names set the same field, so the last one given counts.
    if (!toNumber(v, 1, 3, &n)) {
      *error = "the history set is 1, 2 or 3";
      return false;
    }
    o->transferConfig.table = static_cast<int>(n);
  } else if (a == "station") {
    if (!toNumber(v, 0, 255, &n)) {
      *error = "the station is 0 to 255";
      return false;
    }
    o->transferConfig.station = static_cast<int>(n);
    // Remembered apart from the number, so that checkComplete does not replace a given station
    // with the first unit's address.
    o->stationGiven = true;
  } else if (a == "bin") {
    o->transferConfig.setBinDirectory = true;
    o->transferConfig.binDirectory = v;
  } else if (a == "pause") {
    if (!toNumber(v, 0, 2147483647, &n)) {
      *error = "bad pause '" + v + "'";
      return false;
    }
    o->transferConfig.pauseMs = static_cast<int>(n);
  } else if (a == "reprobe-interval") {
    if (!toNumber(v, 0, 86400, &n)) {
      *error = "bad re-probe interval '" + v + "' (0 to 86400 seconds)";
      return false;
    }
    // The largest interval, 86400 seconds, gives 86400000 ms, which fits in 32 bits.
    o->scan.reprobeIntervalMs = static_cast<std::uint32_t>(n) * 1000u;
  } else if (a == "config") {
    // The depth is passed on unchanged; applyConfigFile adds one for each line it applies.
    return applyConfigFile(v, o, error, depth);
  } else {
    *error = "unknown option --" + a;
    return false;
  }
  return true;
}

// Rules that concern several options together. They can be tested only after everything is parsed,
// since a port or unit may come late or from an option file.
bool checkComplete(ProgramOptions* o, std::string* error) {
  if (o->help || o->version) return true;
  if (o->scan.port.empty()) {
    *error = "no --port given";
    return false;
  }
  if (o->scan.units.empty() && !o->transfer) {
    *error = "no --unit given";
    return false;
  }
  // atoi stops at the first non-digit, so the address "7.1" gives station 7. checkUnitAddress has
  // already made sure that the text starts with a number of at most 255.
  if (o->transfer && !o->stationGiven && !o->scan.units.empty()) {
    o->transferConfig.station = std::atoi(o->scan.units.front().address.c_str());
  }
  return true;
}

// The CLI11 application; every option's callback runs as it is parsed, so that the options act
// in their order (a --tag belongs to the --unit before it, an option file's lines act where the
// file is named).
void buildApp(CLI::App& app, ProgramOptions* o) {
  app.description(kDescription);
  app.footer(kFooter);
  app.set_help_flag("-h,--help", "show this text");
  app.set_version_flag("--version", std::string("zelk-iohost ") + ZELK_IOHOST_VERSION);
  // Unknown arguments are collected instead of raising CLI11's own error; parseCommandLine then
  // reports them in its own words.
  app.allow_extras(true);
  app.get_formatter()->column_width(30);
  for (const ValueOption& option : kValueOptions) {
    // A copy for the callback to capture by value, as the callback runs during the parse, long
    // after this loop. The pointer o is captured too, so the options must outlive the parse.
    const std::string name = option.name;
    app.add_option_function<std::string>(
           "--" + name,
           [name, o](const std::string& value) {
             std::string error;
             // A callback has no result to return, so the message travels as an exception to the
             // ParseError handler in parseCommandLine.
             if (!applyValue(name, value, o, &error, 0)) throw CLI::ValidationError(error);
           },
           option.help)
        ->type_name(option.value)
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  app.get_option("--table")->group("");  // the old name, kept working, not shown
  for (const FlagOption& option : kFlagOptions) {
    const std::string name = option.name;
    app.add_flag_callback(
        "--" + name, [name, o] { setFlag(name, o); }, option.help);
  }
}

}  // namespace

// Nothing is parsed here; the options object exists only because buildApp's callbacks need
// something to point to.
std::string usageText() {
  ProgramOptions o;
  CLI::App app("zelk-iohost", "zelk-iohost");
  buildApp(app, &o);
  return app.help();
}

std::string versionText() {
  return std::string("zelk-iohost ") + ZELK_IOHOST_VERSION + "\n";
}

// Takes the arguments without the program's name. *out is written only when everything was
// accepted, so a failure leaves the caller's options as they were and sets *error.
bool parseCommandLine(const std::vector<std::string>& args, ProgramOptions* out,
                      std::string* error) {
  ProgramOptions o;
  o.scan.scans = 0;
  o.scan.reprobeIntervalMs = kDefaultReprobeSeconds * 1000u;
  CLI::App app("zelk-iohost", "zelk-iohost");
  buildApp(app, &o);
  // For example, --unit 1 is handed over as "1", "--unit".
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them backwards
  try {
    // CLI11 reports a request for help or the version by an exception as well. Those types derive
    // from ParseError, so their handlers must stand before its own or --help would count as a bad
    // command line.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    o.help = true;
  } catch (const CLI::CallForVersion&) {
    o.version = true;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  if (!o.help && !o.version) {
    // The loop returns on its first pass, so only the first leftover argument is reported, as an
    // option or a plain argument by its leading dash.
    for (const std::string& extra : app.remaining()) {
      *error = extra.compare(0, 1, "-") == 0 ? "unknown option " + extra
                                             : "unexpected argument '" + extra + "'";
      return false;
    }
  }
  if (!checkComplete(&o, error)) return false;
  *out = o;
  return true;
}

}  // namespace iohost_app
