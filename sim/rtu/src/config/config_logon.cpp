// Configuration sections for log-on answers and identity: [logon STATION].
#include <cstdio>
#include <functional>
#include <map>

#include "rtu_sim/config_file.h"
#include "rtu_sim/logon_state.h"

namespace rtusim {
namespace {

using LogonKey = std::function<bool(const ConfigEntry&, LogonState&, ConfigError*)>;

// A key whose value is a number up to max, stored through set.
template <class T>
LogonKey numberKey(std::uint64_t max, T LogonState::*field) {
  // max and field are captured by value because the returned function lives on in the key table
  // after numberKey has returned.
  return [max, field](const ConfigEntry& e, LogonState& s, ConfigError* error) {
    std::uint64_t v;
    if (!configNumber(e.value, max, &v)) {
      return configFail(e, "a number 0.." + std::to_string(max) + " expected", error);
    }
    // The cast narrows without a check, so the max given in logonKeys must fit the field's type.
    s.*field = static_cast<T>(v);
    return true;
  };
}

LogonKey textKey(std::string LogonState::*field) {
  return [field](const ConfigEntry& e, LogonState& s, ConfigError* error) {
    // Decodes straight into the field, which configText clears before it reads. A bad text can
    // therefore leave a partial value, but only in parseLogon's working copy, which is then
    // dropped.
    if (!configText(e.value, &(s.*field))) return configFail(e, "a text expected", error);
    return true;
  };
}

bool setLayout(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  if (e.value == "extended") {
    s.layout = LogonLayout::kExtended;
  } else if (e.value == "older") {
    s.layout = LogonLayout::kOlder;
  } else {
    return configFail(e, "\"extended\" or \"older\" expected", error);
  }
  return true;
}

bool setDeviceType(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  std::uint64_t v;
  // configNumber comes first because v is set only when it succeeds. The list of accepted types
  // stands again in the message below; a new type has to be added to both.
  if (!configNumber(e.value, 0xFFFF, &v) ||
      (v != 0 && v != 1 && v != 2 && v != 256 && v != 257 && v != 512)) {
    return configFail(e, "one of 0, 1, 2, 256, 257, 512 expected", error);
  }
  s.deviceType = static_cast<std::uint16_t>(v);
  return true;
}

bool setRawInfo(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  std::vector<std::uint8_t> bytes;
  // An exact size is required since std::copy writes as many bytes as were read, without regard to
  // the size of rawInfo.
  if (!configBytes(e.value, &bytes) || bytes.size() != s.rawInfo.size()) {
    return configFail(e, "6 bytes expected", error);
  }
  std::copy(bytes.begin(), bytes.end(), s.rawInfo.begin());
  return true;
}

// "YYYY-MM-DD HH:MM:SS", year 1900..2155.
bool setDate(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  unsigned y, mo, d, h, mi, se;
  char tail;
  // The trailing %c catches anything after the seconds: a clean date converts six items, while
  // "2024-03-05 07:08:09x" converts seven and is refused. Testing for exactly 6 also ensures that
  // the six numbers are set before their ranges are looked at.
  if (std::sscanf(e.value.c_str(), "%u-%u-%u %u:%u:%u%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6 ||
      y < 1900 || y > 2155 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      se > 59) {
    return configFail(e, "a date YYYY-MM-DD HH:MM:SS (1900..2155) expected", error);
  }
  // The year is kept as an offset from 1900 in one byte, which is where the limit 2155 comes from
  // (1900 + 255). "2024-03-05 07:08:09" becomes 124, 3, 5, 7, 8, 9.
  s.date = {static_cast<std::uint8_t>(y - 1900), static_cast<std::uint8_t>(mo),
            static_cast<std::uint8_t>(d),        static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(mi),       static_cast<std::uint8_t>(se)};
  return true;
}

bool setLength(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  std::uint64_t v;
  if (!configNumber(e.value, 250, &v)) return configFail(e, "a byte count 0..250 expected", error);
  s.length = static_cast<std::size_t>(v);
  return true;
}

bool setPassword(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  std::string text;
  // The limit applies to the decoded text, so an escape such as \x41 inside quotes counts as one
  // character.
  if (!configText(e.value, &text) || text.size() > 8) {
    return configFail(e, "a text of at most 8 characters expected", error);
  }
  // Letters a to z are stored as capitals, so "Abc1" and "ABC1" in the file give the same
  // password; other characters stay as they are.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  s.password = text;
  return true;
}

bool setCode(const ConfigEntry& e, LogonState& s, ConfigError* error) {
  std::uint64_t v;
  if (!configNumber(e.value, 0xFFFF, &v))
    return configFail(e, "a number 0..0xFFFF expected", error);
  s.code = static_cast<std::uint16_t>(v);
  return true;
}

// Maps a key name to the function that checks and stores its value. The table is built on the
// first call and shared from then on. For a numeric key the limit here is the whole range check,
// so it has to match the width of the field.
const std::map<std::string, LogonKey>& logonKeys() {
  static const std::map<std::string, LogonKey> keys = {
      {"layout", setLayout},
      {"device_type", setDeviceType},
      {"version", numberKey(0xFF, &LogonState::version)},
      {"rtu_byte", numberKey(0xFF, &LogonState::rtuByte)},
      {"status_bits", numberKey(0x3F, &LogonState::statusBits)},
      {"model", textKey(&LogonState::model)},
      {"text_a", textKey(&LogonState::textA)},
      {"text_b", textKey(&LogonState::textB)},
      {"raw_info", setRawInfo},
      {"os_version", numberKey(0xFFFF, &LogonState::osVersion)},
      {"word_a", numberKey(0xFFFF, &LogonState::wordA)},
      {"word_b", numberKey(0xFFFF, &LogonState::wordB)},
      {"word_c", numberKey(0xFFFF, &LogonState::wordC)},
      {"time", numberKey(0xFFFFFFFFu, &LogonState::time)},
      {"date", setDate},
      {"length", setLength},
      {"password", setPassword},
      {"code", setCode},
      {"refuse_exception", numberKey(0xFF, &LogonState::refuseException)},
  };
  return keys;
}

bool parseLogon(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  LogonState state;
  // Starts from the station's present values, so a section only changes the keys it names.
  model.withStation(station, [&](Station& st) { state = st.state<LogonState>(); });
  for (const ConfigEntry& e : section.entries) {
    auto key = logonKeys().find(e.key);
    // An unknown key fails the whole section instead of being skipped, so a misspelt name does not
    // go unnoticed.
    if (key == logonKeys().end()) return configFail(e, "unknown key", error);
    if (!key->second(e, state, error)) return false;
  }
  // Applied only when the whole section is right.
  model.withStation(station, [&](Station& st) { st.state<LogonState>() = state; });
  return true;
}

}  // namespace

void registerLogonSections(ConfigRegistry& registry) {
  registry.add("logon", parseLogon,
               "  [logon STATION]    log-on answer (function 0x1F): layout, device type,\n"
               "                     identity texts and numbers, required credentials\n");
}

}  // namespace rtusim
