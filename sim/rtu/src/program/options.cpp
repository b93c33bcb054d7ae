// The command line of zelk-rtu-sim: argv to Options (with CLI11), the help and version texts.
#include "rtu_sim/options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <functional>
#include <memory>

#ifndef ZELK_RTU_SIM_VERSION
// The fallback for a build that does not define the version. A build's own value must be a string
// literal too, because versionText joins it to the program name by literal concatenation.
#define ZELK_RTU_SIM_VERSION "0"
#endif

namespace rtusim {
namespace {

// A number in C notation (decimal, 0x hexadecimal or 0 octal), 0..max.
bool number(const std::string& text, unsigned long max, unsigned long* out) {
  // strtoul would turn an empty text into 0 with nothing left over, so it is refused here.
  // takeValues relies on this: the text of an option that was not given is empty, and the default
  // in Options stays.
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 picks the notation from the prefix: "0x10" gives 16, "010" gives 8, and "08" stops at
  // the 8 and is refused below.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // strtoul accepts a minus sign and wraps the value, so a leading one is refused separately,
  // which also covers "-0". Trailing text such as "12x" leaves end before the terminator. *out is
  // written only after all three tests.
  if (*end != '\0' || v > max || text[0] == '-') return false;
  *out = v;
  return true;
}

bool numberIn(const std::string& text, unsigned long min, unsigned long max, unsigned long* out) {
  // number stores the value before the lower bound is tested, so *out may have changed even when
  // the result is false.
  return number(text, max, out) && *out >= min;
}

// Stores the position of the letter in "NOEMS": N gives 0, O 1, E 2, M 3, S 4. The order of the
// letters is therefore part of the result.
bool parity(const std::string& text, int* out) {
  static const char letters[] = "NOEMS";
  if (text.size() == 1) {
    for (int i = 0; letters[i]; ++i) {
      // In ASCII a lower-case letter is its capital plus 32, so "e" is taken like "E".
      if (text[0] == letters[i] || text[0] == letters[i] + 32) {
        *out = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// STATION:ADDRESS=VALUE
bool parseInitialValue(const std::string& text, bool bit, InitialValue* out) {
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
bool parseQueuedFault(const std::string& text, QueuedFault* out) {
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

namespace {

bool initialValue(const std::string& text, bool bit, InitialValue* out) {
  return parseInitialValue(text, bit, out);
}

bool queuedFault(const std::string& text, QueuedFault* out) {
  return parseQueuedFault(text, out);
}

// Tells a lone port from a lone host. A hexadecimal port has letters and so needs the colon:
// ":0x5DE" is a port, while "0x5DE" is taken as a host.
bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// ADDRESS, ADDRESS:PORT, :PORT, or PORT alone (digits only: a port on the default address); an
// IPv6 address in brackets ([::1], [::1]:1505), or alone without a port (::1); an empty text
// (--tcp without a value) changes nothing.
bool tcpEndpoint(const std::string& text, Options* o) {
  std::size_t colon = text.rfind(':');
  std::string host = text, port;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close == 1) return false;
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.size() == 1)) return false;
    if (!rest.empty()) port = rest.substr(1);
  } else if (colon != std::string::npos && text.find(':') != colon) {
    // Two colons or more without brackets: an IPv6 address alone.
  } else if (colon == std::string::npos && allDigits(text)) {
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

// A CLI11 check made of one of the readers above: it refuses a value with "'TEXT' is not WHAT".
CLI::Validator check(std::function<bool(const std::string&)> accepts, const std::string& what) {
  // CLI11 takes an empty string from a validator as acceptance and other text as the error. The
  // lambda holds copies of accepts and what, since the option keeps the validator after this call
  // returns.
  return CLI::Validator(
      [accepts, what](std::string& text) -> std::string {
        return accepts(text) ? std::string() : "'" + text + "' is not " + what;
      },
      "");
}

// Makes a range check from numberIn and throws the number away; takeValues reads the text again
// later.
CLI::Validator numberCheck(unsigned long min, unsigned long max, const std::string& what) {
  return check(
      [min, max](const std::string& t) {
        unsigned long n;
        return numberIn(t, min, max, &n);
      },
      what);
}

// The values as the command line gives them; Options takes them once every one is checked.
struct RawOptions {
  // An empty string means that the option was not given, or for --tcp that it came without a
  // value.
  std::string tcp, baud, requireBaud, parity, dataBits, stopBits;
  std::vector<std::string> stations, registers, bits, faults;
  bool noAnyStation = false;
};

// CLI11's help layout with the description under the usage line and one blank line between
// the groups of options.
class HelpFormat : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return CLI::Formatter::make_usage(app, name) +
           "Simulates Zelk RTUs (Modbus function codes 1, 2, 3, 4, 5, 6, 15 and 16 and the Zelk\n"
           "functions a configuration file sets up) on a pty, a serial device and/or\n"
           "Modbus/TCP, until interrupted (Ctrl-C).\n\n";
  }
  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> options) const override {
    // Drops the line break that CLI11 puts before a group's heading. The usage text above already
    // ends with a blank line, so the first group would otherwise be set off by two.
    return CLI::Formatter::make_group(group, positional, options).substr(1);
  }
};

// The examples, the faults and the exit statuses under the option list of --help.
std::string helpFooter() {
  return "Faults (--fault FAULT[*COUNT]: queued in order, each for the next COUNT requests,\n"
         "default 1, or *all for every request); FAULT is one of:\n" +
         faultHelp() +
         "\n"
         "Numbers may be decimal, hexadecimal (0x...) or octal (a leading 0).\n"
         "\n"
         "Examples:\n"
         "  zelk-rtu-sim --pty                 a pty; its name is printed as 'pty: NAME'\n"
         "  zelk-rtu-sim --tcp 1502            Modbus/TCP on 127.0.0.1:1502 (no root needed)\n"
         "  zelk-rtu-sim --tcp 0.0.0.0:502     Modbus/TCP open to the network\n"
         "  zelk-rtu-sim --tcp [::1]:1505      Modbus/TCP on the IPv6 loopback\n"
         "  zelk-rtu-sim --serial /dev/ttyUSB0 --baud 19200 --parity E\n"
         "  zelk-rtu-sim --pty --station 1 --station 2 --register 2:100=0x1234 --bit 1:7=1\n"
         "  zelk-rtu-sim --tcp 1502 --fault silence*2 --fault exception:2\n"
         "  zelk-rtu-sim --pty --log-frames --config sim/rtu/examples/transfer-rtu.conf\n"
         "  zelk-rtu-sim --pty --control       then type: register 1:0=42, silent 1, counts\n"
         "\n"
         "On Ctrl-C the program prints each station's counts: requests, answers, faults\n"
         "injected and frames dropped as garbled, with the reasons.\n"
         "\n"
         "Exit status:\n"
         "  0  interrupted (Ctrl-C, SIGTERM), or --help, --help-config, --version\n"
         "  1  usage: a bad command line\n"
         "  2  a configuration file refused (FILE:LINE: message)\n"
         "  3  a front end cannot be opened (the reason is printed)\n";
}

void addFrontEndOptions(CLI::App& app, Options* o, RawOptions* raw) {
  const char* group = "Front ends (at least one)";
  app.add_flag("--pty", o->pty, "serve on a new pty; its name is printed as 'pty: NAME'")
      ->group(group);
  app.add_option("--serial", o->serial, "serve on a serial device (see the serial settings)")
      ->option_text("DEVICE")
      ->group(group);
  app.add_option("--tcp", raw->tcp,
                 "serve Modbus/TCP (default 127.0.0.1:502; give 0.0.0.0\n"
                 "to open it to the network); printed as 'tcp: A:P'.\n"
                 "A port alone (digits only: --tcp 1502) is that port\n"
                 "on 127.0.0.1. IPv6: an address in brackets ([::1]:1505,\n"
                 "[::]:1505 for every interface)")
      ->expected(0, 1)
      ->option_text("[ADDRESS][:PORT]")
      ->check(check(
          [](const std::string& t) {
            Options scratch;
            return tcpEndpoint(t, &scratch);
          },
          "[ADDRESS][:PORT] with a port 0..65535"))
      ->group(group);
}

void addSerialOptions(CLI::App& app, Options* o, RawOptions* raw) {
  const char* group = "Serial settings";
  // The speeds, parity and bit counts are kept as text and converted in takeValues by the same
  // readers that check them here.
  app.add_option("--baud", raw->baud, "speed of --serial (default 9600)")
      ->option_text("N")
      ->check(numberCheck(1, 4000000, "a line speed (1..4000000 baud)"))
      ->group(group);
  app.add_option("--parity", raw->parity, "parity of --serial (default N)")
      ->option_text("N|O|E|M|S")
      ->check(check(
          [](const std::string& t) {
            int p;
            return parity(t, &p);
          },
          "a parity (N, O, E, M or S)"))
      ->group(group);
  app.add_option("--data-bits", raw->dataBits, "5..8 (default 8)")
      ->option_text("N")
      ->check(numberCheck(5, 8, "a number of data bits (5..8)"))
      ->group(group);
  app.add_option("--stop-bits", raw->stopBits, "1 or 2 (default 1)")
      ->option_text("N")
      ->check(numberCheck(1, 2, "a number of stop bits (1 or 2)"))
      ->group(group);
  // The range starts at 1 because a requireBaud of 0 means no requirement: configureModel passes
  // on only a nonzero speed.
  app.add_option("--require-baud", raw->requireBaud,
                 "answer only at N baud (on a pty: the speed the other end\n"
                 "set; Linux ptys do not keep parity, so it is not checked)")
      ->option_text("N")
      ->check(numberCheck(1, 4000000, "a line speed (1..4000000 baud)"))
      ->group(group);
  app.add_flag("--pace", o->pace,
               "answers leave at the line's speed: each byte when a\n"
               "UART would send it (start, data, parity and stop bits;\n"
               "on a pty the speed the other end set, and --parity\n"
               "as ptys do not keep it)")
      ->group(group);
}

void addRtuOptions(CLI::App& app, RawOptions* raw) {
  const char* group = "RTUs";
  // Station 0 is refused here because requests to it are a case of their own, governed by
  // --no-any-station.
  app.add_option("--station", raw->stations,
                 "an RTU at station address N (1..255; repeatable;\n"
                 "default one RTU at 1)")
      ->option_text("N")
      ->check(numberCheck(1, 255, "a station address (1..255)"))
      ->group(group);
  // Builds the check for --register or --bit; the flag sets the highest value to 65535 or 1. Each
  // text is checked alone, so whether an RTU exists at its station is not asked here.
  auto valueCheck = [](bool bit) {
    return check(
        [bit](const std::string& t) {
          InitialValue v;
          return initialValue(t, bit, &v);
        },
        bit ? "STATION:ADDRESS=VALUE with a station 0..255, an address 0..65535 and a value 0 or 1"
            : "STATION:ADDRESS=VALUE with a station 0..255, an address and a value 0..65535");
  };
  app.add_option("--register", raw->registers, "register A of station S starts at V")
      ->option_text("S:A=V")
      ->check(valueCheck(false))
      ->group(group);
  app.add_option("--bit", raw->bits, "bit A of station S starts at V (0 or 1)")
      ->option_text("S:A=V")
      ->check(valueCheck(true))
      ->group(group);
  // The flag is the reverse of the field it controls: takeValues turns it into answerAnyStation =
  // false.
  app.add_flag("--no-any-station", raw->noAnyStation,
               "do not answer requests to station 0 (by default the\n"
               "first RTU answers them)")
      ->group(group);
  app.add_option("--fault", raw->faults, "queue a fault (see Faults below)")
      ->option_text("FAULT[*COUNT]")
      ->check(check(
          [](const std::string& t) {
            QueuedFault f;
            return queuedFault(t, &f);
          },
          "a fault (FAULT[*COUNT], COUNT 1..1000000 or all; see --help for the faults)"))
      ->group(group);
}

void addOtherOptions(CLI::App& app, Options* o) {
  app.add_option("--config", o->configFiles,
                 "describe the RTUs (variables, alerts, ...) in FILE\n"
                 "(repeatable; see --help-config and docs/rtu-sim-config.md)")
      ->option_text("FILE")
      ->group("Configuration");
  app.add_flag("--help-config", o->helpConfig, "the section kinds of a configuration file")
      ->group("Configuration");
  app.add_flag("--log-frames", o->logFrames,
               "print every request (rx), answer (tx) and dropped\n"
               "frame (drop, with the reason) in hex, each with the\n"
               "local time and the client (pty, device, address:port)")
      ->group("Other");
  app.add_flag("--control", o->control,
               "read commands from standard input, one a line: set\n"
               "values, push alerts, append records, make a station\n"
               "silent or answer again, show counts ('help' lists them)")
      ->group("Other");
  app.add_flag("-h,--help", o->help, "this text")->group("Other");
  app.add_flag("--version", o->version, "the program's version")->group("Other");
}

// The whole command line; the options write into *o and *raw when it is parsed.
void describe(CLI::App& app, Options* o, RawOptions* raw) {
  app.name("zelk-rtu-sim");
  app.set_help_flag();  // --help is an ordinary flag: parsing it is not an error
  app.allow_extras();   // unknown arguments are collected and reported in words
  auto format = std::make_shared<HelpFormat>();
  format->column_width(26);
  // Changes the word that stands for the options in the usage line to lower case.
  format->label("OPTIONS", "options");
  app.formatter(format);
  app.footer(helpFooter());
  addFrontEndOptions(app, o, raw);
  addSerialOptions(app, o, raw);
  addRtuOptions(app, raw);
  addOtherOptions(app, o);
  // This loop must come after the four add functions, as it reaches only options that already
  // exist.
  for (CLI::Option* option : app.get_options()) {
    // Given twice, a single value takes the last one, as before; lists keep every one.
    if (option->get_expected_max() <= 1) {
      // CLI11 would otherwise refuse a repeated single value; with this policy "--baud 9600 --baud
      // 19200" gives 19200.
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
}

// Each value passed its check while parsing; here it goes into *o.
void takeValues(const RawOptions& raw, Options* o) {
  unsigned long n = 0;
  // A bare --tcp leaves the text empty, so the address and port in Options stay as they are.
  if (!raw.tcp.empty()) tcpEndpoint(raw.tcp, o);
  // An option that was not given is an empty text, which number refuses, so the default stays.
  // Only the upper limit is repeated here; the lower one was tested during parsing.
  if (number(raw.baud, 4000000, &n)) o->baud = static_cast<std::uint32_t>(n);
  if (number(raw.requireBaud, 4000000, &n)) o->requireBaud = static_cast<std::uint32_t>(n);
  if (!raw.parity.empty()) parity(raw.parity, &o->parity);
  if (number(raw.dataBits, 8, &n)) o->dataBits = static_cast<int>(n);
  if (number(raw.stopBits, 2, &n)) o->stopBits = static_cast<int>(n);
  for (const std::string& s : raw.stations) {
    // The order of the command line is kept, since the first RTU is the one that answers station
    // 0.
    if (number(s, 255, &n)) o->stations.push_back(static_cast<std::uint8_t>(n));
  }
  // Pairs each list with its bit flag so that one loop reads both. Registers go into o->values
  // before bits, whatever their order on the command line.
  for (const auto& list :
       {std::make_pair(&raw.registers, false), std::make_pair(&raw.bits, true)}) {
    for (const std::string& text : *list.first) {
      InitialValue v;
      if (initialValue(text, list.second, &v)) o->values.push_back(v);
    }
  }
  if (raw.noAnyStation) o->answerAnyStation = false;
  // Order matters here, because the faults are queued for successive requests.
  for (const std::string& text : raw.faults) {
    QueuedFault f;
    if (queuedFault(text, &f)) o->faults.push_back(f);
  }
}

// A CLI11 error in words: "option --serial needs a value", "--station: '0' is not ...".
std::string errorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (e.get_name() == "ArgumentMismatch") {
    // CLI11 starts this message with the option's name and a colon, so the text before the first
    // colon is the name.
    return "option " + what.substr(0, what.find(':')) + " needs a value";
  }
  return what;
}

}  // namespace

std::string usage() {
  // The options must be bound to something even though nothing is parsed, so throwaway objects
  // stand in for the results.
  Options o;
  RawOptions raw;
  CLI::App app;
  describe(app, &o, &raw);
  return app.help();
}

std::string versionText() {
  return "zelk-rtu-sim " ZELK_RTU_SIM_VERSION;
}

// Parses, refuses leftovers, converts the texts and then checks the whole. On false *error is set,
// and *o may be partly filled, because options bound directly to it are written during parsing.
bool parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  RawOptions raw;
  CLI::App app;
  describe(app, o, &raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    *error = errorText(e);
    return false;
  }
  const std::vector<std::string> extras = app.remaining();
  if (!extras.empty()) {
    // Only the first leftover is reported. A lone "-" counts as an argument, not as an option.
    const std::string& first = extras.front();
    *error = (first.size() > 1 && first[0] == '-' ? "unknown option '" : "unexpected argument '") +
             first + "'";
    return false;
  }
  // Counts the option instead of testing its text, because a bare --tcp is valid and leaves the
  // text empty.
  o->tcp = app.count("--tcp") > 0;
  takeValues(raw, o);
  // Several front ends may be given together, but at least one is needed unless only a text is
  // asked for.
  if (!o->help && !o->helpConfig && !o->version && !o->pty && o->serial.empty() && !o->tcp) {
    *error = "no front end: give --pty, --serial DEVICE or --tcp";
    return false;
  }
  // The default RTU is added after parsing, so "--station 5" gives only station 5 and not 1 and 5.
  if (o->stations.empty()) o->stations.push_back(1);
  return true;
}

}  // namespace rtusim
