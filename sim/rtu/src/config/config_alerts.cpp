// Configuration section of the alert stack: [alerts STATION].
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/zelk_variables.h"

// Its keys:
//   [alerts STATION]  stored = N; newest = CODE; alert = ATTRIBUTES; slot CODE = ATTRIBUTES|empty
// ATTRIBUTES: format=N status=N attribute=N code=N text=TEXT, or data=HEX BYTES (the answer's data
// as they are).

namespace rtusim {
namespace {

// Fills a station's alert stack from configuration, so a simulated RTU can start with chosen
// alerts in place. alertsSection resolves the station and passes its entries, in file order, to
// alertEntry. That either writes a counter register, clears a slot, or has alertData turn the
// attributes into answer bytes, which are then pushed on the stack or put in a named slot. The
// first bad entry ends the section, and nothing here undoes the entries before it.
bool byteAttribute(const std::string& value, std::uint8_t* out) {
  std::uint64_t v;
  if (!configNumber(value, 255, &v)) return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

// The answer data an entry describes; the slot is needed for the code a format-0 answer echoes.
bool alertData(const ConfigEntry& e, std::uint8_t slot, std::vector<std::uint8_t>* data,
               ConfigError* error) {
  AlertDescription description;
  bool raw = false;
  for (const auto& a : configAttributes(e.value)) {
    std::uint8_t b = 0;
    bool ok = true;
    if (a.first == "format") {
      // 255 fits a byte but is refused as a format, so 0..254 remain.
      ok = byteAttribute(a.second, &b) && b != 0xFF;
      description.format = b;
    } else if (a.first == "status") {
      ok = byteAttribute(a.second, &description.status);
    } else if (a.first == "attribute") {
      ok = byteAttribute(a.second, &description.attribute);
    } else if (a.first == "code") {
      ok = byteAttribute(a.second, &b);
      description.code = b;
    } else if (a.first == "text") {
      ok = configText(a.second, &description.text);
    } else if (a.first == "data") {
      // A quoted byte list loses its quotes first: the 7 characters "06 01" become the 5 inside.
      // The size test keeps size() - 2 from wrapping on a lone quote.
      ok = configBytes(a.second.size() >= 2 && a.second.front() == '"'
                           ? a.second.substr(1, a.second.size() - 2)
                           : a.second,
                       data);
      raw = true;
    } else {
      return configFail(e, "unknown attribute '" + a.first + "'", error);
    }
    if (!ok) return configFail(e, "bad value for " + a.first, error);
  }
  // Once data= was given its bytes stand, wherever it came in the entry; the other attributes are
  // still checked but do not reach the answer.
  if (!raw) *data = alertAnswerData(description, slot);
  if (data->size() > kMaxAnswerData) {
    return configFail(e, "an alert answer holds at most 251 bytes", error);
  }
  return true;
}

bool counter(Station& st, std::uint16_t reg, const ConfigEntry& e, ConfigError* error) {
  std::uint64_t v;
  if (!configNumber(e.value, 0xFFFF, &v)) return configFail(e, "expected 0..65535", error);
  st.registers[reg] = static_cast<std::uint16_t>(v);
  return true;
}

bool alertEntry(Station& st, const ConfigEntry& e, ConfigError* error) {
  const std::vector<std::string> key = configWords(e.key);
  if (e.key == "stored") return counter(st, kAlertsStoredRegister, e, error);
  if (e.key == "newest") return counter(st, kNewestAlertRegister, e, error);
  if (e.key == "alert") {
    std::vector<std::uint8_t> data;
    // The slot is asked for before the push, because the answer data may have to carry the code of
    // the slot it will land in.
    if (!alertData(e, nextAlertSlot(st), &data, error)) return false;
    pushAlert(st, data);
    return true;
  }
  if (key.size() == 2 && key[0] == "slot") {
    std::uint64_t slot;
    if (!configNumber(key[1], 255, &slot)) return configFail(e, "the slot is 0..255", error);
    AlertSlot& s = st.state<AlertStack>().slots[slot];
    if (e.value == "empty") {
      s = AlertSlot{};
      return true;
    }
    std::vector<std::uint8_t> data;
    // The data is built apart from the slot, so a bad description leaves the slot as it was.
    if (!alertData(e, static_cast<std::uint8_t>(slot), &data, error)) return false;
    s = AlertSlot{true, data};
    return true;
  }
  return configFail(e, "expected stored, newest, alert or slot CODE", error);
}

bool alertsSection(const ConfigSection& s, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(s, &station, error)) return false;
  bool ok = true;
  model.withStation(station, [&](Station& st) {
    for (const ConfigEntry& e : s.entries) {
      // The return leaves just the lambda; ok carries the failure out to the caller.
      if (!(ok = alertEntry(st, e, error))) return;
    }
  });
  return ok;
}

}  // namespace

void registerAlertSections(ConfigRegistry& registry) {
  registry.add("alerts", alertsSection,
               "  [alerts STATION]     stored = N, newest = CODE, alert = ATTRIBUTES,\n"
               "                       slot CODE = ATTRIBUTES | empty\n");
}

}  // namespace rtusim
