// Configuration sections of the loader and of program stop and start: [loader], [program].
#include <functional>
#include <map>

#include "rtu_sim/config_file.h"
#include "rtu_sim/loader_state.h"

// Configuration sections for loader commands and states, program stop and start:
// [loader STATION] and [program STATION].

namespace rtusim {
namespace {

// Compares the value with two exact, case-sensitive words. out is written only on a match, so a
// wrong word leaves the target as it was, and the message names both accepted words.
bool onOff(const ConfigEntry& e, const char* on, const char* off, bool* out, ConfigError* error) {
  if (e.value == on) {
    *out = true;
  } else if (e.value == off) {
    *out = false;
  } else {
    return configFail(e, std::string("\"") + on + "\" or \"" + off + "\" expected", error);
  }
  return true;
}

// Range check shared by the numeric keys below. The same max goes into the test and into the
// message, so the two cannot drift apart.
bool number(const ConfigEntry& e, std::uint64_t max, std::uint64_t* out, ConfigError* error) {
  if (configNumber(e.value, max, out)) return true;
  return configFail(e, "a number 0.." + std::to_string(max) + " expected", error);
}

// "BAUD PARITY": a baud rate and none, odd or even.
bool line(const ConfigEntry& e, std::pair<std::uint32_t, int>* out, ConfigError* error) {
  const std::vector<std::string> words = configWords(e.value);
  static const std::map<std::string, int> kParities = {{"none", 0}, {"odd", 1}, {"even", 2}};
  std::uint64_t baud;
  // The word count is tested first, so words[0] and words[1] exist when they are read. Baud 0
  // needs its own test because configNumber accepts 0; "9600 even" gives the pair {9600, 2}.
  if (words.size() != 2 || !configNumber(words[0], 4000000, &baud) || baud == 0 ||
      kParities.count(words[1]) == 0) {
    return configFail(e, "\"BAUD none|odd|even\" expected", error);
  }
  *out = {static_cast<std::uint32_t>(baud), kParities.at(words[1])};
  return true;
}

// Applies one entry to s, the working copy held by parseLoader. state and state_byte write the
// same field, as do card and card_bytes, so the later entry of such a pair wins.
bool loaderEntry(const ConfigEntry& e, LoaderState& s, ConfigError* error) {
  std::uint64_t v;
  if (e.key == "os") return onOff(e, "running", "stopped", &s.osRunning, error);
  if (e.key == "modules") return onOff(e, "running", "stopped", &s.modulesRunning, error);
  if (e.key == "state") {
    if (!number(e, 6, &v, error)) return false;
    // The number selects a single bit: 1 gives 0x01, 3 gives 0x04 and 6 gives 0x20. Zero is
    // handled apart because v - 1 would wrap round and be no valid shift count.
    s.stateByte = static_cast<std::uint8_t>(v == 0 ? 0 : 1u << (v - 1));
    return true;
  }
  if (e.key == "state_byte") {
    if (!number(e, 0xFF, &v, error)) return false;
    s.stateByte = static_cast<std::uint8_t>(v);
    return true;
  }
  if (e.key == "status") {
    std::vector<std::uint8_t> bytes;
    // The size must equal that of s.status, because the std::copy below does not check the room in
    // its target.
    if (!configBytes(e.value, &bytes) || bytes.size() != s.status.size()) {
      return configFail(e, "7 bytes expected", error);
    }
    std::copy(bytes.begin(), bytes.end(), s.status.begin());
    return true;
  }
  if (e.key == "status_length") {
    if (!number(e, 250, &v, error)) return false;
    s.statusLength = static_cast<std::size_t>(v);
    return true;
  }
  if (e.key == "card") {
    std::string data;
    // Texts are stored one after another, each closed by a zero byte: "AB" "C" becomes 41 42 00 43
    // 00, five bytes. The zero is pushed separately because a text may contain zero bytes of its
    // own through escapes.
    for (const std::string& word : configWords(e.value)) {
      std::string text;
      if (!configText(word, &text)) return configFail(e, "texts expected", error);
      data += text;
      data.push_back('\0');
    }
    // Tested on the finished data, so the closing zero bytes count towards the 250.
    if (data.size() > 250) return configFail(e, "at most 250 bytes in all", error);
    s.card = data;
    return true;
  }
  if (e.key == "card_bytes") {
    std::vector<std::uint8_t> bytes;
    if (!configBytes(e.value, &bytes) || bytes.size() > 250) {
      return configFail(e, "at most 250 bytes expected", error);
    }
    // Unlike card, the bytes are taken as written and no closing zero is added.
    s.card.assign(bytes.begin(), bytes.end());
    return true;
  }
  return configFail(e, "unknown key", error);
}

bool parseLoader(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  // The copy starts from the station's present state, so keys absent from the section keep their
  // values and a second section for the same station adds to the first. A failing entry returns
  // before the copy is written back, which leaves the station unchanged.
  LoaderState state;
  model.withStation(station, [&](Station& st) { state = st.state<LoaderState>(); });
  for (const ConfigEntry& e : section.entries) {
    if (!loaderEntry(e, state, error)) return false;
  }
  model.withStation(station, [&](Station& st) { st.state<LoaderState>() = state; });
  return true;
}

struct ProgramSection {
  ProgramConfig config;
  // Empty when the section has no running key; parseProgram then leaves the coil alone instead of
  // clearing it.
  std::optional<bool> running;
};

bool programEntry(const ConfigEntry& e, ProgramSection& p, ConfigError* error) {
  std::uint64_t v;
  ProgramConfig& c = p.config;
  if (e.key == "running") {
    bool on;
    if (!onOff(e, "yes", "no", &on, error)) return false;
    p.running = on;
    return true;
  }
  if (e.key == "program_station") {
    if (!number(e, 255, &v, error)) return false;
    // number allows 0, so the lower bound needs its own test and message.
    if (v == 0) return configFail(e, "a station 1..255 expected", error);
    c.programStation = static_cast<std::uint8_t>(v);
    return true;
  }
  if (e.key == "start") return onOff(e, "runs", "never", &c.startRuns, error);
  if (e.key == "start_after_ms") {
    if (!number(e, 3600000, &v, error)) return false;
    c.startAfterMs = static_cast<std::uint32_t>(v);
    return true;
  }
  if (e.key == "stop_after") {
    if (!number(e, 1000, &v, error)) return false;
    c.stopAfter = static_cast<std::uint32_t>(v);
    return true;
  }
  if (e.key == "program_line") {
    std::pair<std::uint32_t, int> l;
    if (!line(e, &l, error)) return false;
    c.programLine = l;
    return true;
  }
  return configFail(e, "unknown key", error);
}

bool parseProgram(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  ProgramSection p;
  model.withStation(station, [&](Station& st) { p.config = st.state<ProgramConfig>(); });
  for (const ConfigEntry& e : section.entries) {
    if (!programEntry(e, p, error)) return false;
  }
  model.withStation(station, [&](Station& st) { st.state<ProgramConfig>() = p.config; });
  // Done after the loop, so running and program_station may stand in either order. The coil
  // belongs to the program station: [program 1] with program_station = 5 sets it in station 5, and
  // without a program station it is set in the section's own station.
  if (p.running) {
    model.withStation(p.config.programStation.value_or(station),
                      [&](Station& st) { st.bits[kProgramRunningCoil] = *p.running ? 1 : 0; });
  }
  return true;
}

}  // namespace

// Called by configRegistry while it builds its registry. The kind given to add is repeated in the
// help text, so a renamed section needs both changed.
void registerLoaderSections(ConfigRegistry& registry) {
  registry.add("loader", parseLoader,
               "  [loader STATION]   loader (function 0x16): operating system and modules,\n"
               "                     reported state and status bytes, PC card texts\n");
  registry.add("program", parseProgram,
               "  [program STATION]  application program: running coil 0x6E01, stop (0x16\n"
               "                     command 0) and start (0x15), program station and line\n");
}

}  // namespace rtusim
