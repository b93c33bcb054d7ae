// Configuration section of the sampling tables: [sampling STATION], one table per section.
#include <functional>
#include <map>
#include <typeindex>

#include "rtu_sim/config_file.h"
#include "rtu_sim/logon_state.h"
#include "rtu_sim/sampling.h"

// Configuration section of the sampling tables: [sampling STATION], one table per section (a
// later section for the same table replaces it). The ring is described first, then filled with
// the samples given (in file order), then the pointer keys and the last sample time apply.

namespace rtusim {
namespace {

// Samples to record: explicit values, or COUNT generated values from FIRST by STEP.
struct SamplingFill {
  // False: values holds the samples themselves. True: it holds COUNT, then optionally FIRST and
  // STEP, as readFill() checked them.
  bool generate = false;
  std::vector<std::uint32_t> values;
};

// A key applied after the fill (pointeur, bouclage, bank_ec, last_sample_time).
struct SamplingAfter {
  std::string key;
  std::uint32_t value = 0;
};

// A section being read: the table, the fills in order and the keys applied after them. Nothing
// reaches the station before the whole section is read.
struct SamplingDraft {
  SamplingTable table;
  // Stays -1 until a "table" key is read; checkDraft() refuses the section if it is still -1.
  int number = -1;
  // Points into the section's own entries, so the draft must not outlive the section. It lets
  // checkDraft() report a bad period at the line that gave it.
  const ConfigEntry* periodEntry = nullptr;
  std::vector<SamplingFill> fills;
  std::vector<SamplingAfter> after;
  // Kept outside the table because it is a word of the station's bank 0, not a property of one
  // table; hasOsBas tells a given 0 from a missing key.
  std::uint32_t osBas = 0;
  bool hasOsBas = false;
};

using SamplingKey = std::function<bool(const ConfigEntry&, SamplingDraft&, ConfigError*)>;

bool number(const ConfigEntry& e, std::uint64_t max, std::uint64_t* v, ConfigError* error) {
  if (configNumber(e.value, max, v)) return true;
  return configFail(e, "a number 0.." + std::to_string(max) + " expected", error);
}

// Makes the parser for one plain numeric field. The cast to the field's type cuts off high bits
// without notice, so max must fit in T: 0x1F for the 8-bit bank, 0xFFFF for the 16-bit addresses.
template <class T>
SamplingKey numberKey(std::uint64_t max, T SamplingTable::*field) {
  return [max, field](const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
    std::uint64_t v;
    if (!number(e, max, &v, error)) return false;
    d.table.*field = static_cast<T>(v);
    return true;
  };
}

// A raw byte of the device-type-257 answer (-128..255), or 0..3 for device type 0 (checked when
// the section ends).
SamplingKey rawByteKey(int SamplingTable::*field) {
  return [field](const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
    std::int64_t v;
    if (!configSigned(e.value, -128, 255, &v)) {
      return configFail(e, "a number -128..255 expected", error);
    }
    d.table.*field = static_cast<int>(v);
    return true;
  };
}

bool yesNo(const ConfigEntry& e, bool* out, ConfigError* error) {
  if (e.value == "yes" || e.value == "1") {
    *out = true;
  } else if (e.value == "no" || e.value == "0") {
    *out = false;
  } else {
    return configFail(e, "yes or no expected", error);
  }
  return true;
}

bool setTable(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  std::uint64_t v;
  if (!number(e, 255, &v, error)) return false;
  d.number = static_cast<int>(v);
  return true;
}

bool setDeviceType(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  if (e.value != "0" && e.value != "257") return configFail(e, "0 or 257 expected", error);
  d.table.deviceType = e.value == "0" ? 0 : 257;
  return true;
}

bool setExtended(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  return yesNo(e, &d.table.bankExt, error);
}

bool setPeriod(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  std::uint64_t v;
  if (!number(e, 0xFFFFFFFFu, &v, error)) return false;
  d.table.period = static_cast<std::uint32_t>(v);
  d.periodEntry = &e;
  return true;
}

bool setOsBasKey(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  std::uint64_t v;
  if (!number(e, 0xFFFF, &v, error)) return false;
  d.osBas = static_cast<std::uint32_t>(v);
  d.hasOsBas = true;
  return true;
}

// 251 is the most data one answer can carry (kMaxAnswerData). Without this key the length stays -1
// and the layout decides it.
bool setLength(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  std::uint64_t v;
  if (!number(e, 251, &v, error)) return false;
  d.table.answerLength = static_cast<int>(v);
  return true;
}

bool setRecording(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  const std::vector<std::string> w = configWords(e.value);
  std::uint64_t j, k;
  // The word count is tested first, since w[0] and w[1] exist only when it is 2. READ 0 is refused
  // because recordAfterRead 0 means that the feature is off.
  if (w.size() != 2 || !configNumber(w[0], 1000000, &j) || j == 0 ||
      !configNumber(w[1], 100000, &k)) {
    return configFail(e, "READ COUNT expected (READ from 1)", error);
  }
  d.table.recordAfterRead = static_cast<int>(j);
  d.table.recordCount = static_cast<int>(k);
  return true;
}

// Serves both "values" and "generate"; the key decides how the numbers are read later. Each entry
// becomes a fill of its own, so the two kinds can be mixed in one section and keep their order.
bool readFill(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  SamplingFill fill;
  fill.generate = e.key == "generate";
  for (const std::string& w : configWords(e.value)) {
    std::uint64_t v;
    if (!configNumber(w, 0xFFFFFFFFu, &v)) return configFail(e, "numbers expected", error);
    fill.values.push_back(static_cast<std::uint32_t>(v));
  }
  // The size is tested before values[0] is read. The limit on COUNT also keeps it within an int,
  // to which applyFill() casts it.
  if (fill.generate &&
      (fill.values.empty() || fill.values.size() > 3 || fill.values[0] > 1000000)) {
    return configFail(e, "COUNT [FIRST [STEP]] expected (COUNT up to 1000000)", error);
  }
  d.fills.push_back(fill);
  return true;
}

bool readAfter(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  std::uint64_t v;
  // The two flags, bouclage and bank_ec, fall to the last case and take 0 or 1.
  const std::uint64_t max = e.key == "last_sample_time" ? 0xFFFFFFFFu
                            : e.key == "pointeur"       ? 0xFFFF
                                                        : 1;
  if (!number(e, max, &v, error)) return false;
  d.after.push_back({e.key, static_cast<std::uint32_t>(v)});
  return true;
}

// Maps each fixed key to its parser, built once on first use. A new key needs an entry here; if it
// goes to readFill() or readAfter(), those look at the key's name again, and applyAfter() must
// know it too.
const std::map<std::string, SamplingKey>& samplingKeys() {
  static const std::map<std::string, SamplingKey> keys = {
      {"table", setTable},
      {"device_type", setDeviceType},
      {"os_version", numberKey(0xFFFF, &SamplingTable::osVersion)},
      {"bank", numberKey(0x1F, &SamplingTable::bankOrg)},
      {"extended", setExtended},
      {"bank_end", numberKey(0xFFFF, &SamplingTable::bankEnd)},
      {"os_bas", setOsBasKey},
      {"bottom", numberKey(0xFFFF, &SamplingTable::bottom)},
      {"top", numberKey(0xFFFF, &SamplingTable::top)},
      {"format", rawByteKey(&SamplingTable::format)},
      {"type", rawByteKey(&SamplingTable::type)},
      {"size", rawByteKey(&SamplingTable::sizeRecord)},
      {"address", numberKey(0xFFFF, &SamplingTable::address)},
      {"period", setPeriod},
      {"length", setLength},
      {"record_during_download", setRecording},
      {"values", readFill},
      {"generate", readFill},
      {"pointeur", readAfter},
      {"bouclage", readAfter},
      {"bank_ec", readAfter},
      {"last_sample_time", readAfter},
  };
  return keys;
}

// "byte N = V": data byte N of the control block answer forced to V.
bool forcedByte(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  // readEntry() calls this for keys of exactly two words, so key[1] is there.
  const std::vector<std::string> key = configWords(e.key);
  std::uint64_t at, v;
  if (!configNumber(key[1], 250, &at)) return configFail(e, "byte 0..250 expected", error);
  if (!number(e, 255, &v, error)) return false;
  d.table.forcedBytes[static_cast<int>(at)] = static_cast<std::uint8_t>(v);
  return true;
}

bool readEntry(const ConfigEntry& e, SamplingDraft& d, ConfigError* error) {
  const std::vector<std::string> key = configWords(e.key);
  // A "byte N" key carries its index in its name, so it cannot be found in the table of fixed keys
  // and is picked out first.
  if (key.size() == 2 && key[0] == "byte") return forcedByte(e, d, error);
  const auto it = samplingKeys().find(e.key);
  if (it == samplingKeys().end()) return configFail(e, "unknown key", error);
  return it->second(e, d, error);
}

// Runs after the last entry because these rules join several keys, which may come in any order:
// the allowed format and period depend on device_type and os_version.
bool checkDraft(const ConfigSection& s, const SamplingDraft& d, ConfigError* error) {
  const SamplingTable& t = d.table;
  // Without a period key the default of 60 seconds is checked like a given one, and an error is
  // then reported at the section's header line.
  const ConfigEntry fallback{"period", "", s.line};
  const ConfigEntry& at = d.periodEntry != nullptr ? *d.periodEntry : fallback;
  if (d.number < 0) return configFail(ConfigEntry{"table", "", s.line}, "required", error);
  std::uint8_t a, b;
  // This type takes its period in whole minutes: 120 passes as 2 minutes, 90 is refused, and the
  // longest is 65535 * 60 = 3932100 seconds.
  if (t.deviceType == 257) {
    if (t.period % 60 != 0 || t.period / 60 > 0xFFFF) {
      return configFail(at, "device type 257: whole minutes up to 65535 expected", error);
    }
    return true;
  }
  if (t.format < 0 || t.format > 3 || t.type < 0 || t.type > 3 || t.sizeRecord != 0) {
    return configFail(ConfigEntry{"format", "", s.line},
                      "device type 0: format 0..3, type 0..3 and no size expected", error);
  }
  // Data byte 27 carries the period code, or the period's value below version 5000. When the
  // section forces that byte, the period need not be one the layout can express, so both checks
  // are skipped.
  const bool forced = t.forcedBytes.count(27) != 0;
  // The encoded bytes a and b are thrown away; the calls serve to learn whether the period has an
  // encoding.
  if (!forced && t.osVersion >= 5000 && !samplingPeriodCode(t.period, &a)) {
    return configFail(at, "no period code has this period", error);
  }
  if (!forced && t.osVersion < 5000 && !samplingPeriodBytes(t.period, &a, &b)) {
    return configFail(at, "hours, minutes or seconds up to 255 expected", error);
  }
  return true;
}

void applyFill(Station& st, std::uint8_t n, const SamplingFill& fill) {
  if (!fill.generate) {
    recordSamples(st, n, fill.values);
    return;
  }
  // A reference to the station's own table, so that FIRST reaches the table the recording below
  // works on. "generate = 3 10 5" records 10, 15 and 20; without FIRST the values start from the
  // table's current nextValue, and without STEP they rise by 1.
  SamplingTable& t = st.state<SamplingTables>().tables[n];
  if (fill.values.size() > 1) t.nextValue = fill.values[1];
  recordGeneratedSamples(st, n, static_cast<int>(fill.values[0]),
                         fill.values.size() > 2 ? fill.values[2] : 1);
}

void applyAfter(SamplingTable& t, const SamplingAfter& a) {
  if (a.key == "pointeur") t.pointeur = static_cast<std::uint16_t>(a.value);
  if (a.key == "bouclage") t.bouclage = a.value != 0;
  if (a.key == "bank_ec") t.bankEc = a.value != 0;
  if (a.key == "last_sample_time") t.lastSampleTime = a.value;
}

// The order matters. OSBas goes in first because it ends the bank 0 part of an extended ring that
// has no bank_end. The pointer starts at bottom, so the first sample lands there. The keys in
// "after" come last because recording moves the pointer and the last sample time, and would
// overwrite them.
void applyDraft(Station& st, SamplingDraft& d) {
  // The cast keeps the number whole: setTable() allows 0..255 and checkDraft() has refused -1.
  const std::uint8_t n = static_cast<std::uint8_t>(d.number);
  if (d.hasOsBas) setOsBas(st, static_cast<std::uint16_t>(d.osBas));
  d.table.pointeur = d.table.bottom;
  putSamplingTable(st, n, d.table);
  for (const SamplingFill& fill : d.fills) applyFill(st, n, fill);
  SamplingTable& t = st.state<SamplingTables>().tables[n];
  for (const SamplingAfter& a : d.after) applyAfter(t, a);
}

bool samplingSection(const ConfigSection& s, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(s, &station, error)) return false;
  SamplingDraft draft;
  // A bad entry or a failed check returns before withStation(), so a refused section leaves its
  // station as it was.
  for (const ConfigEntry& e : s.entries) {
    if (!readEntry(e, draft, error)) return false;
  }
  if (!checkDraft(s, draft, error)) return false;
  model.withStation(station, [&](Station& st) { applyDraft(st, draft); });
  return true;
}

}  // namespace

namespace {

// The control block layouts of device type 0 by operating system version (see sampling.h).
int controlBlockLayout(std::uint32_t osVersion) {
  // Numbers the layouts so that versions can be compared by layout: 5000 and 5129 both give 1,
  // 5130 gives 2, and 5300 and later give 3.
  return osVersion < 5000 ? 0 : osVersion < 5130 ? 1 : osVersion < 5300 ? 2 : 3;
}

void noteMismatches(Station& st, std::vector<std::string>* out) {
  // Tests for the state by its type before asking for it, so a station without sampling tables is
  // passed over.
  if (st.states.count(std::type_index(typeid(SamplingTables))) == 0) return;
  const std::uint16_t reported = st.state<LogonState>().osVersion;
  for (const auto& entry : st.state<SamplingTables>().tables) {
    const SamplingTable& t = entry.second;
    // Layouts are compared, not versions: 5000 against 5100 is no mismatch, 5100 against 5200 is
    // one. Tables of device type 257 are skipped, as these layouts belong to device type 0.
    if (t.deviceType != 0 || controlBlockLayout(t.osVersion) == controlBlockLayout(reported)) {
      continue;
    }
    out->push_back("station " + std::to_string(st.address) + ": [logon] os_version is " +
                   std::to_string(reported) + " but [sampling] table " +
                   std::to_string(entry.first) + " has os_version " + std::to_string(t.osVersion) +
                   ": a client that lays out its request by the log-on's version gets exception 2"
                   " (set the same os_version in both sections)");
  }
}

}  // namespace

// Reads the state of the model, not the sections, so it does not matter whether [logon] or
// [sampling] came first, but it must run after both are applied. An empty result means that no
// table disagrees with its station's log-on version.
std::vector<std::string> configMismatches(RtuModel& model) {
  std::vector<std::string> out;
  for (std::uint8_t address : model.stationAddresses()) {
    model.withStation(address, [&](Station& st) { noteMismatches(st, &out); });
  }
  return out;
}

void registerSamplingSections(ConfigRegistry& registry) {
  registry.add("sampling", samplingSection,
               "  [sampling STATION]  a sampling table (function 0x18 and its ring in the memory\n"
               "                      banks): geometry, format, period, samples, recording\n"
               "                      during a download\n");
}

}  // namespace rtusim
