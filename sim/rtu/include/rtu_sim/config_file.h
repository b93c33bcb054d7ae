// The simulator's configuration file: the states of the RTUs (variables, alerts, log-on answers,
// loader, lists, ...) described as text, so a user can set up an RTU without writing code.
//
// The file is a list of sections. A section starts with a header line "[KIND]" or
// "[KIND ARGUMENT]" and holds "KEY = VALUE" lines up to the next header. Blank lines and lines
// whose first non-blank character is '#' or ';' are ignored. By convention ARGUMENT is the station
// address (1..255, default 1); configStation() reads it. Each KIND is handled by one section
// parser, registered by the file that owns that part of the RTU (config_variables.cpp,
// config_alerts.cpp, ...). The format of every section is documented in docs/rtu-sim-config.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

// "KEY = VALUE": key and value without surrounding blanks; line numbers count from 1.
struct ConfigEntry {
  std::string key;
  std::string value;
  int line = 0;
};

struct ConfigSection {
  std::string kind;      // "alerts" of "[alerts 2]"
  std::string argument;  // "2" of "[alerts 2]"; empty when there is none
  int line = 0;          // line of the header
  std::vector<ConfigEntry> entries;
};

// Where and why a configuration is refused.
struct ConfigError {
  int line = 0;
  std::string message;
};

// Applies one section to the model; station state is reached through RtuModel::withStation().
// On a bad section it fills *error (the line of the faulty entry, or the header's line) and gives
// false.
using SectionParser =
    std::function<bool(const ConfigSection& section, RtuModel& model, ConfigError* error)>;

class ConfigRegistry {
 public:
  // help: one or more lines for "zelk-rtu-sim --help-config" ("[KIND STATION]  what it sets").
  void add(const std::string& kind, SectionParser parser, const std::string& help);
  const SectionParser* find(const std::string& kind) const;
  std::string help() const;

 private:
  std::map<std::string, std::pair<SectionParser, std::string>> kinds_;
};

// The registry with every section kind of the simulator (config_sections.cpp).
const ConfigRegistry& configRegistry();

// Registration hooks, one per file that owns a part of the RTU; each adds its section kinds.
void registerVariableSections(ConfigRegistry& registry);   // config_variables.cpp
void registerAlertSections(ConfigRegistry& registry);      // config_alerts.cpp
void registerLogonSections(ConfigRegistry& registry);      // config_logon.cpp
void registerLoaderSections(ConfigRegistry& registry);     // config_loader.cpp
void registerDetectionSections(ConfigRegistry& registry);  // config_detection.cpp
void registerSamplingSections(ConfigRegistry& registry);   // config_sampling.cpp
void registerFlashSections(ConfigRegistry& registry);      // config_flash.cpp

void registerChronologySections(ConfigRegistry& registry);  // config_chronology.cpp

// Splits a configuration text into sections. Fails on a line that is neither a header, a
// "KEY = VALUE" line, a comment nor blank, and on an entry before the first header.
bool parseConfigText(const std::string& text, std::vector<ConfigSection>* sections,
                     ConfigError* error);
// Hands each section to its parser, in file order. Fails on an unknown kind or a parser's refusal.
bool applyConfig(const std::vector<ConfigSection>& sections, const ConfigRegistry& registry,
                 RtuModel& model, ConfigError* error);
// Reads, parses and applies a file with the full registry. *error reads "FILE:LINE: message"
// (or "FILE: message" when the file cannot be read).
bool loadConfigFile(const std::string& path, RtuModel& model, std::string* error);
// Same for a text (tests); *error reads "line LINE: message".
bool loadConfigText(const std::string& text, RtuModel& model, std::string* error);
// What the configuration read so far holds that a client will trip over, in words, one text per
// finding: a station whose log-on reports an operating system version under which its sampling
// tables' control blocks have another layout (a client asks by the log-on's version, and the
// download then fails with exception 2). Empty when there is none.
std::vector<std::string> configMismatches(RtuModel& model);

// --- Helpers for section parsers (config_values.cpp) ---

// The station of a section: its argument (1..255), 1 when it has none.
bool configStation(const ConfigSection& section, std::uint8_t* station, ConfigError* error);
// An unsigned number, decimal or 0x-hexadecimal, at most max.
bool configNumber(const std::string& text, std::uint64_t max, std::uint64_t* out);
// A signed number, decimal or 0x-hexadecimal (with an optional leading '-'), within min..max.
bool configSigned(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t* out);
// Blank-separated words of a value (a "double-quoted text" counts as one word, quotes kept).
std::vector<std::string> configWords(const std::string& value);
// A text: either "double-quoted" with the escapes \\ \" \n \r \t \0 and \xHH (any byte), or the
// value as written. The result may hold any byte, NUL included.
bool configText(const std::string& value, std::string* out);
// Bytes written as hexadecimal pairs, blank-separated or not: "01 A0 ff" or "01A0FF".
bool configBytes(const std::string& value, std::vector<std::uint8_t>* out);
// "NAME=VALUE" words of a value, in order (a word without '=' has an empty value).
std::vector<std::pair<std::string, std::string>> configAttributes(const std::string& value);
// Fills *error with the entry's line and "KEY: message".
bool configFail(const ConfigEntry& entry, const std::string& message, ConfigError* error);

}  // namespace rtusim
