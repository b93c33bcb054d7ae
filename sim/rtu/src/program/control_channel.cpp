// The control channel's commands: a line in, the model changed, a reply out.
#include "rtu_sim/control_channel.h"

#include <sstream>

#include "rtu_sim/config_file.h"
#include "rtu_sim/options.h"
#include "rtu_sim/sampling.h"

namespace rtusim {
namespace {

// Turns one line of text into at most one change of the model and a reply: "ok", an "error: "
// text, the requested listing, or nothing for a blank or comment line. runControlLine() trims the
// line, splits off the command word and passes the rest to a helper. Alerts, chronology records
// and config entries are rewritten as configuration text for loadConfigText(), so they obey the
// same rules as configuration given that way; the other changes go to the model through its own
// calls. No state is kept here between lines.
std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The first word of text and what follows it (trimmed).
std::pair<std::string, std::string> splitWord(const std::string& text) {
  // Expects text without leading blanks, or the first word would come out empty. "silent   3"
  // gives "silent" and "3"; a lone word gives an empty rest.
  const std::size_t blank = text.find_first_of(" \t");
  if (blank == std::string::npos) return {text, std::string()};
  return {text.substr(0, blank), trimmed(text.substr(blank))};
}

// Zero is refused because the model does not treat it as a station of its own. On failure *out is
// left as it was.
bool stationNumber(const std::string& text, std::uint8_t* out) {
  std::uint64_t n = 0;
  if (!configNumber(text, 255, &n) || n == 0) return false;
  *out = static_cast<std::uint8_t>(n);
  return true;
}

std::string applyText(const std::string& text, RtuModel& model) {
  std::string error;
  return loadConfigText(text, model, &error) ? "ok" : "error: " + error;
}

// The bit flag selects both how the value is parsed and which range the error names. Unlike
// setSilent(), nothing here checks that the station exists.
std::string setValue(const std::string& args, bool bit, RtuModel& model) {
  InitialValue v{};
  if (!parseInitialValue(args, bit, &v)) {
    return std::string("error: STATION:ADDRESS=VALUE expected (a value ") +
           (bit ? "0 or 1)" : "0..65535)");
  }
  configureValue(v, model);
  return "ok";
}

std::string setSilent(const std::string& args, bool silent, RtuModel& model) {
  std::uint8_t station = 0;
  if (!stationNumber(args, &station)) return "error: a station 1..255 expected";
  // Checked first because withStation() creates a missing station, and a mistyped number would
  // then add one instead of giving an error.
  if (model.station(station) == nullptr) return "error: no station " + args;
  model.withStation(station, [silent](Station& s) { s.silent = silent; });
  return "ok";
}

// "STATION digital|analog ATTRIBUTES": records appended to a chronology.
std::string appendChronology(const std::string& args, RtuModel& model) {
  // "3 digital X" becomes the section [chronology 3] with the entries table = digital and records
  // = X.
  const auto station = splitWord(args);
  const auto table = splitWord(station.second);
  // Only the table word is checked here; a bad station or bad attributes come back as an error
  // from the configuration parser.
  if (table.first != "digital" && table.first != "analog") {
    return "error: STATION digital|analog ATTRIBUTES expected";
  }
  return applyText("[chronology " + station.first + "]\ntable = " + table.first +
                       "\nrecords = " + table.second + "\n",
                   model);
}

// "STATION TABLE VALUE...": samples recorded by a sampling table that exists.
std::string appendSamples(const std::string& args, RtuModel& model) {
  std::istringstream in(args);
  std::string stationText, tableText, word;
  in >> stationText >> tableText;
  std::uint8_t station = 0;
  std::uint64_t table = 0;
  // The table is held to 255 because it is narrowed to one byte below; a larger number would
  // otherwise wrap round to another table.
  if (!stationNumber(stationText, &station) || !configNumber(tableText, 255, &table)) {
    return "error: STATION TABLE VALUE... expected";
  }
  std::vector<std::uint32_t> values;
  std::uint64_t v = 0;
  while (in >> word) {
    // Samples are gathered before the station is touched, so one bad word rejects the whole
    // command and none of them are recorded.
    if (!configNumber(word, 0xFFFFFFFFu, &v)) return "error: '" + word + "' is not a sample";
    values.push_back(static_cast<std::uint32_t>(v));
  }
  if (values.empty()) return "error: no samples given";
  std::string reply = "ok";
  // The check for the table and the recording share one hold of the model's lock, so no request
  // comes between them. The action returns nothing, hence the reply it sets by reference.
  model.withStation(station, [&](Station& s) {
    const auto& tables = s.state<SamplingTables>().tables;
    if (tables.count(static_cast<std::uint8_t>(table)) == 0) {
      reply = "error: station " + stationText + " has no sampling table " + tableText;
      return;
    }
    recordSamples(s, static_cast<std::uint8_t>(table), values);
  });
  return reply;
}

// "[KIND ARGUMENT] KEY = VALUE": one entry of a configuration section.
std::string applyEntry(const std::string& args, RtuModel& model) {
  // The first ']' ends the section name, so a later one may appear in the value. "[alerts 3] alert
  // = X" is split into the line "[alerts 3]" and the line "alert = X".
  const std::size_t close = args.find(']');
  if (args.empty() || args[0] != '[' || close == std::string::npos) {
    return "error: [KIND STATION] KEY = VALUE expected";
  }
  return applyText(args.substr(0, close + 1) + "\n" + trimmed(args.substr(close + 1)) + "\n",
                   model);
}

std::string queueFault(const std::string& args, RtuModel& model) {
  QueuedFault f;
  if (!parseQueuedFault(args, &f)) return "error: '" + args + "' is not a fault (see --help)";
  // Joins the end of the queue, so faults queued earlier are served first.
  model.injectFault(f.fault, f.times);
  return "ok";
}

// The break goes between lines, with none after the last. No lines at all give an empty string,
// which the caller of runControlLine() cannot tell from the reply to a blank line.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// Two drops for "bad check" and one for "too short" give "3 dropped as garbled (2 bad check; 1 too
// short)". With no drops the brackets are left out.
std::string dropText(const std::map<std::string, std::uint64_t>& dropped) {
  std::uint64_t total = 0;
  std::string why;
  for (const auto& d : dropped) {
    total += d.second;
    why += (why.empty() ? "" : "; ") + std::to_string(d.second) + " " + d.first;
  }
  return std::to_string(total) + " dropped as garbled" + (why.empty() ? "" : " (" + why + ")");
}

}  // namespace

// This list is separate from the name tests in runControlLine(), so a command added there must be
// added here too.
std::string controlHelp() {
  return "register S:A=V             set register A of station S to V\n"
         "bit S:A=V                  set bit A of station S to V (0 or 1)\n"
         "alert S ATTRIBUTES         push an alert (as [alerts S] alert = ATTRIBUTES)\n"
         "chronology S digital|analog ATTRIBUTES\n"
         "                           append records (as [chronology S] records = ATTRIBUTES)\n"
         "sample S TABLE VALUE...    record samples in sampling table TABLE of station S\n"
         "config [KIND S] KEY = VALUE  one entry of a configuration section\n"
         "silent S                   station S stops answering (requests still counted)\n"
         "answer S                   station S answers again\n"
         "fault FAULT[*COUNT]        queue a fault, as --fault\n"
         "clear-faults               drop the queued faults\n"
         "counts                     the counts of each station\n"
         "help                       this text";
}

std::vector<std::string> stationCounts(RtuModel& model) {
  std::vector<std::string> lines;
  // The addresses are a copy and each station is locked in turn, so while requests arrive the
  // lines may show slightly different moments.
  for (std::uint8_t address : model.stationAddresses()) {
    model.withStation(address, [&](Station& s) {
      lines.push_back("station " + std::to_string(address) + ": " + std::to_string(s.requests) +
                      " requests, " + std::to_string(s.answers) + " answers, " +
                      std::to_string(s.faults) + " faults injected, " + dropText(s.dropped) +
                      (s.silent ? ", silent" : ""));
    });
  }
  const auto unaddressed = model.unaddressedDrops();
  // Added only when there were such drops, so the line's absence means none.
  if (!unaddressed.empty()) lines.push_back("no station of ours named: " + dropText(unaddressed));
  return lines;
}

std::string runControlLine(const std::string& line, RtuModel& model) {
  const std::string text = trimmed(line);
  // The empty reply tells the caller to print nothing, which lets a script piped in contain blank
  // lines and comments.
  if (text.empty() || text[0] == '#') return std::string();
  const auto command = splitWord(text);
  const std::string& name = command.first;
  const std::string& args = command.second;
  if (name == "register" || name == "bit") return setValue(args, name == "bit", model);
  if (name == "silent" || name == "answer") return setSilent(args, name == "silent", model);
  if (name == "alert") {
    const auto station = splitWord(args);
    // The station text goes into the section header unchecked; the configuration parser decides
    // whether it is valid.
    return applyText("[alerts " + station.first + "]\nalert = " + station.second + "\n", model);
  }
  if (name == "chronology") return appendChronology(args, model);
  if (name == "sample") return appendSamples(args, model);
  if (name == "config") return applyEntry(args, model);
  if (name == "fault") return queueFault(args, model);
  if (name == "clear-faults") {
    model.clearFaults();
    return "ok";
  }
  if (name == "counts") return joinLines(stationCounts(model));
  if (name == "help") return controlHelp();
  return "error: unknown command '" + name + "' (help lists the commands)";
}

}  // namespace rtusim
