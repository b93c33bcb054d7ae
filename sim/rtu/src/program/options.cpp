// The command line of zelk-rtu-sim: argv to Options, the help text.
#include "rtu_sim/options.h"

#include <cstdio>
#include <cstdlib>

#include "rtu_sim/config_file.h"

namespace rtusim {
namespace {

bool number(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || v > max || text[0] == '-') return false;
  *out = v;
  return true;
}

bool parity(const std::string& text, int* out) {
  static const char letters[] = "NOEMS";
  if (text.size() == 1) {
    for (int i = 0; letters[i]; ++i) {
      if (text[0] == letters[i] || text[0] == letters[i] + 32) {
        *out = i;
        return true;
      }
    }
  }
  return false;
}

// STATION:ADDRESS=VALUE
bool initialValue(const std::string& text, bool bit, InitialValue* out) {
  std::size_t colon = text.find(':'), eq = text.find('=');
  if (colon == std::string::npos || eq == std::string::npos || eq < colon) return false;
  unsigned long s, a, v;
  if (!number(text.substr(0, colon), 255, &s) ||
      !number(text.substr(colon + 1, eq - colon - 1), 65535, &a) ||
      !number(text.substr(eq + 1), bit ? 1 : 65535, &v)) {
    return false;
  }
  *out = InitialValue{static_cast<std::uint8_t>(s), static_cast<std::uint16_t>(a),
                      static_cast<std::uint16_t>(v), bit};
  return true;
}

// FAULT[*COUNT] or FAULT*all
bool queuedFault(const std::string& text, QueuedFault* out) {
  std::string kind = text;
  out->times = 1;
  std::size_t star = text.find('*');
  if (star != std::string::npos) {
    kind = text.substr(0, star);
    std::string count = text.substr(star + 1);
    unsigned long n;
    if (count == "all") {
      out->times = -1;
    } else if (number(count, 1000000, &n) && n > 0) {
      out->times = static_cast<int>(n);
    } else {
      return false;
    }
  }
  return parseFault(kind, &out->fault);
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// ADDRESS, ADDRESS:PORT, :PORT, or PORT alone (digits only: a port on the default address).
bool tcpEndpoint(const std::string& text, Options* o) {
  std::size_t colon = text.rfind(':');
  std::string host = text, port;
  if (colon == std::string::npos && allDigits(text)) {
    host.clear();
    port = text;
  } else if (colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (!port.empty()) {
    unsigned long p;
    if (!number(port, 65535, &p)) return false;
    o->tcpPort = static_cast<std::uint16_t>(p);
  }
  if (!host.empty()) o->tcpAddress = host;
  return true;
}

}  // namespace

std::string usage() {
  return "Usage: zelk-rtu-sim [options]\n"
         "Simulates Zelk RTUs (Modbus function codes 1, 2, 3, 4, 5, 6, 15, 16) on a pty, a\n"
         "serial device and/or Modbus/TCP, until interrupted (Ctrl-C).\n"
         "\n"
         "Front ends (at least one):\n"
         "  --pty                   serve on a new pty; its name is printed as 'pty: NAME'\n"
         "  --serial DEVICE         serve on a serial device (see --baud, --parity, ...)\n"
         "  --tcp [ADDRESS][:PORT]  serve Modbus/TCP (default 127.0.0.1:502; give 0.0.0.0 to\n"
         "                          open it to the network); the port is printed as 'tcp: A:P'\n"
         "  --tcp PORT              a port alone (digits only): that port on 127.0.0.1\n"
         "Serial settings:\n"
         "  --baud N                speed of --serial (default 9600)\n"
         "  --parity N|O|E|M|S      parity of --serial (default N)\n"
         "  --data-bits N           5..8 (default 8)\n"
         "  --stop-bits N           1 or 2 (default 1)\n"
         "  --require-baud N        answer only at N baud (on a pty: the speed the other end\n"
         "                          set; Linux ptys do not keep parity, so it is not checked)\n"
         "RTUs:\n"
         "  --station N             an RTU at station address N (1..255; repeatable;\n"
         "                          default one RTU at 1)\n"
         "  --register S:A=V        register A of station S starts at V\n"
         "  --bit S:A=V             bit A of station S starts at V (0 or 1)\n"
         "  --no-any-station        do not answer requests to station 0 (by default the\n"
         "                          first RTU answers them)\n"
         "Faults (queued in order, each for the next COUNT requests, default 1, or *all):\n"
         "  --fault FAULT[*COUNT]   FAULT is one of:\n" +
         faultHelp() +
         "Configuration:\n"
         "  --config FILE           describe the RTUs (variables, alerts, ...) in FILE\n"
         "                          (repeatable; see --help-config and docs/rtu-sim-config.md)\n"
         "  --help-config           the section kinds of a configuration file\n"
         "Other:\n"
         "  --log-frames            print every request (rx) and answer (tx) in hex\n"
         "  --help                  this text\n"
         "\n"
         "Exit status: 0 after an interrupt, 1 when a front end cannot be opened, 2 for a bad\n"
         "command line or configuration file.\n";
}

bool parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    unsigned long n;
    auto bad = [&] {
      *error = "bad value '" + v + "' for " + arg;
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--pty") {
      o->pty = true;
    } else if (arg == "--serial") {
      if (!value(&o->serial)) return false;
    } else if (arg == "--tcp") {
      o->tcp = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        v = argv[++i];
        if (!tcpEndpoint(v, o)) return bad();
      }
    } else if (arg == "--baud" || arg == "--require-baud") {
      if (!value(&v)) return false;
      if (!number(v, 4000000, &n) || n == 0) return bad();
      (arg == "--baud" ? o->baud : o->requireBaud) = static_cast<std::uint32_t>(n);
    } else if (arg == "--parity") {
      if (!value(&v)) return false;
      if (!parity(v, &o->parity)) return bad();
    } else if (arg == "--data-bits") {
      if (!value(&v)) return false;
      if (!number(v, 8, &n) || n < 5) return bad();
      o->dataBits = static_cast<int>(n);
    } else if (arg == "--stop-bits") {
      if (!value(&v)) return false;
      if (!number(v, 2, &n) || n < 1) return bad();
      o->stopBits = static_cast<int>(n);
    } else if (arg == "--station") {
      if (!value(&v)) return false;
      if (!number(v, 255, &n) || n < 1) return bad();
      o->stations.push_back(static_cast<std::uint8_t>(n));
    } else if (arg == "--register" || arg == "--bit") {
      if (!value(&v)) return false;
      InitialValue iv;
      if (!initialValue(v, arg == "--bit", &iv)) return bad();
      o->values.push_back(iv);
    } else if (arg == "--fault") {
      if (!value(&v)) return false;
      QueuedFault f;
      if (!queuedFault(v, &f)) return bad();
      o->faults.push_back(f);
    } else if (arg == "--no-any-station") {
      o->answerAnyStation = false;
    } else if (arg == "--config") {
      if (!value(&v)) return false;
      o->configFiles.push_back(v);
    } else if (arg == "--help-config") {
      o->helpConfig = true;
    } else if (arg == "--log-frames") {
      o->logFrames = true;
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (!o->help && !o->helpConfig && !o->pty && o->serial.empty() && !o->tcp) {
    *error = "no front end: give --pty, --serial DEVICE or --tcp";
    return false;
  }
  if (o->stations.empty()) o->stations.push_back(1);
  return true;
}

void configureModel(const Options& o, RtuModel& model) {
  for (std::uint8_t s : o.stations) model.addStation(s);
  for (const InitialValue& v : o.values) {
    model.withStation(v.station, [&](Station& st) {
      if (v.bit) {
        st.bits[v.address] = static_cast<std::uint8_t>(v.value);
      } else {
        st.registers[v.address] = v.value;
      }
    });
  }
  for (const QueuedFault& f : o.faults) model.injectFault(f.fault, f.times);
  model.setAnswerAnyStation(o.answerAnyStation);
  if (o.requireBaud) model.setRequiredLine(o.requireBaud, -1);
}

bool loadConfigFiles(const Options& o, RtuModel& model, std::string* error) {
  for (const std::string& file : o.configFiles) {
    if (!loadConfigFile(file, model, error)) return false;
  }
  return true;
}

std::string configUsage() {
  return "A configuration file (--config FILE) holds sections of KEY = VALUE lines:\n"
         "  [KIND STATION]   header; STATION is 1..255, default 1\n"
         "  KEY = VALUE      an entry of the section above\n"
         "  # or ;           a comment line\n"
         "Section kinds:\n" +
         configRegistry().help() + "See docs/rtu-sim-config.md for every key.\n";
}

std::string frameLine(const std::string& frontEnd, const char* direction, const std::uint8_t* bytes,
                      std::size_t size) {
  std::string line = std::string(direction) + " " + frontEnd;
  char hex[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  return line;
}

}  // namespace rtusim
