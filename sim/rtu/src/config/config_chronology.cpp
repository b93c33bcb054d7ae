// Configuration section of the chronologies: [chronology STATION].
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/clock.h"
#include "rtu_sim/chronology.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/logon_state.h"

// Its keys:
//   [chronology STATION]  table = digital|analog; device_type = 0|257; bottom = A; top = A;
//   pointer = A; wrapped = yes|no; control = HEX BYTES; record = ATTRIBUTES;
//   records = SERIES; during_read J = SERIES
// The ring settings apply first (bottom and top set the ring up empty), then the records in
// file order.

namespace rtusim {
namespace {

// Gives a station a digital or analog chronology ring and fills it with records. chronologySection
// works in two passes: settingEntry collects the settings in a RingSettings and sets record
// entries aside, then applyRing sets up or adjusts the ring and hands the kept entries to
// recordEntry. Settings may therefore stand anywhere in the section, although a record's layout
// depends on the table and device type. An unset optional means the key was absent, so address 0
// still counts as given. The record pointers refer to the section's own entries, which must
// outlive the settings.
struct RingSettings {
  std::optional<ChronoTable> table;
  std::optional<int> deviceType;
  std::optional<std::uint16_t> bottom, top, pointer;
  std::optional<bool> wrapped;
  std::optional<std::vector<std::uint8_t>> control;
  std::vector<const ConfigEntry*> records;  // record, records and during_read entries
};

// Leaves *out unset on a bad number or one above 65535, so that nothing half-read looks like a
// given address.
bool address(const std::string& text, std::optional<std::uint16_t>* out) {
  std::uint64_t v;
  if (!configNumber(text, 0xFFFF, &v)) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

// "YYYY-MM-DD HH:MM:SS" in local time, or a calendar time.
bool timeValue(const std::string& text, bool isDate, std::uint32_t* out) {
  if (!isDate) {
    std::uint64_t v;
    if (!configNumber(text, 0xFFFFFFFFu, &v)) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  }
  std::string date;
  if (!configText(text, &date)) return false;
  std::tm fields = {};
  char tail;
  // Exactly six conversions must succeed: fewer means a missing field, and a seventh means that %c
  // caught text after the seconds.
  if (std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d%c", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &tail) != 6) {
    return false;
  }
  // std::tm counts years from 1900 and months from 0, so 2024-03-05 becomes year 124, month 2. A
  // negative tm_isdst leaves it to the conversion to find out whether summer time applies.
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  const std::int64_t t = plat::makeLocalTime(&fields);
  // Record times are unsigned 32-bit seconds, so a date before the epoch or past that range is
  // refused instead of wrapped.
  if (t < 0 || t > 0xFFFFFFFFll) return false;
  *out = static_cast<std::uint32_t>(t);
  return true;
}

// Attributes of one record (time|date, address, state|value) or of a series (count,
// start|start_date, period, address, address_step, value, value_step).
bool recordAttribute(const std::string& name, const std::string& value, ChronoSeries* s) {
  std::uint64_t u = 0;
  std::int64_t v = 0;
  if (name == "time" || name == "start") return timeValue(value, false, &s->start);
  if (name == "date" || name == "start_date") return timeValue(value, true, &s->start);
  if (name == "count" || name == "period") {
    // A count may reach 65536, one more than 16 bits hold; a period may use the full 32 bits.
    if (!configNumber(value, name == "count" ? 0x10000 : 0xFFFFFFFFu, &u)) return false;
    (name == "count" ? s->count : s->period) = static_cast<std::uint32_t>(u);
    return true;
  }
  if (name == "address" || name == "address_step") {
    if (!configNumber(value, 0x7FFF, &u)) return false;
    (name == "address" ? s->address : s->addressStep) = static_cast<std::uint16_t>(u);
    return true;
  }
  if (name == "value" || name == "state" || name == "value_step") {
    // The range takes both signed and unsigned spellings of a 32-bit value: 4294967295 and -1 end
    // up as the same bits, stored as -1.
    if (!configSigned(value, INT32_MIN, UINT32_MAX, &v)) return false;
    (name == "value_step" ? s->valueStep : s->value) =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  return false;
}

// Reads one record or a series into the same ChronoSeries, so both take the same path afterwards.
// A single record is a series with count 1; a series starts at count 0 and relies on its own count
// attribute.
bool seriesOf(const ConfigEntry& e, bool single, ChronoSeries* s, ConfigError* error) {
  s->count = single ? 1 : 0;
  for (const auto& a : configAttributes(e.value)) {
    // Each form refuses the names that belong to the other, such as period in a record or time in
    // a series. Names unknown to both pass this test and fail in recordAttribute.
    const bool allowed =
        single ? (a.first != "count" && a.first != "start" && a.first != "start_date" &&
                  a.first != "period" && a.first != "address_step" && a.first != "value_step")
               : (a.first != "time" && a.first != "date" && a.first != "state");
    if (!allowed || !recordAttribute(a.first, a.second, s)) {
      return configFail(e, "bad attribute '" + a.first + "'", error);
    }
  }
  return true;
}

// Adds one kept entry to the ring in one of three ways: raw bytes as given, records written in the
// course of a download, or records appended at once. The ring must already have its final device
// type, since that fixes the record size.
bool recordEntry(Station& st, ChronoTable table, const ConfigEntry& e, ConfigError* error) {
  const ChronologyRing& ring = chronologyRing(st, table);
  const std::vector<std::string> key = configWords(e.key);
  if (e.key == "record" && e.value.rfind("raw=", 0) == 0) {
    std::vector<std::uint8_t> bytes;
    if (!configBytes(e.value.substr(4), &bytes) ||
        bytes.size() != chronoRecordSize(ring.deviceType, table)) {
      return configFail(e, "raw= takes the record's bytes (6, 8 or 10 of them)", error);
    }
    appendChronoBytes(st, table, bytes);
    return true;
  }
  ChronoSeries series;
  if (!seriesOf(e, e.key == "record", &series, error)) return false;
  const std::vector<ChronoRecord> records = chronoSeriesRecords(series);
  if (key.size() == 2 && key[0] == "during_read") {
    std::uint64_t after;
    // Zero is a valid number to configNumber, so it needs its own test.
    if (!configNumber(key[1], 0xFFFFFFFFu, &after) || after == 0) {
      return configFail(e, "during_read J: J is 1 or more", error);
    }
    if (writeDuringDownload(st, table, static_cast<std::uint32_t>(after), records)) return true;
    return configFail(e, "a date the layout cannot hold (1900..2155)", error);
  }
  // Records go in one by one, so those before a date that fails have already been appended.
  for (const ChronoRecord& r : records) {
    if (!appendChronoRecord(st, table, r)) {
      return configFail(e, "a date the layout cannot hold (1900..2155)", error);
    }
  }
  return true;
}

bool yesNo(const ConfigEntry& e, std::optional<bool>* out) {
  if (e.value != "yes" && e.value != "no") return false;
  *out = e.value == "yes";
  return true;
}

// One entry of the ring settings, or a record entry kept for later.
bool settingEntry(const ConfigEntry& e, RingSettings* s, ConfigError* error) {
  std::uint64_t v;
  bool ok = true;
  if (e.key == "table") {
    ok = e.value == "digital" || e.value == "analog";
    s->table = e.value == "analog" ? ChronoTable::kAnalog : ChronoTable::kDigital;
  } else if (e.key == "device_type") {
    // The limit of 257 alone would let 1..256 through; the second test leaves just the two known
    // types.
    ok = configNumber(e.value, 257, &v) && (v == 0 || v == 257);
    s->deviceType = static_cast<int>(v);
  } else if (e.key == "bottom") {
    ok = address(e.value, &s->bottom);
  } else if (e.key == "top") {
    ok = address(e.value, &s->top);
  } else if (e.key == "pointer") {
    ok = address(e.value, &s->pointer);
  } else if (e.key == "wrapped") {
    ok = yesNo(e, &s->wrapped);
  } else if (e.key == "control") {
    std::vector<std::uint8_t> bytes;
    ok = configBytes(e.value, &bytes) && bytes.size() <= 251;
    s->control = bytes;
  } else if (e.key == "record" || e.key == "records" || e.key.rfind("during_read", 0) == 0) {
    // Kept for the second pass, because the ring may not be set up yet and a later line can still
    // change its layout.
    s->records.push_back(&e);
  } else {
    return configFail(e,
                      "expected table, device_type, bottom, top, pointer, wrapped, control, "
                      "record, records or during_read J",
                      error);
  }
  return ok ? true : configFail(e, "bad value", error);
}

// Applies the settings in a fixed order: bounds and device type, then pointer, wrapped flag and
// control data, and the records last. Errors in the bounds are found before the station is
// touched; a later error leaves the earlier steps in place.
bool applyRing(Station& st, const ConfigSection& sec, const RingSettings& s, ConfigError* error) {
  const ChronoTable table = *s.table;
  ChronologyRing& existing = chronologyRing(st, table);
  if (s.bottom || s.top) {
    if (!s.bottom || !s.top) {
      *error = {sec.line, "bottom and top go together"};
      return false;
    }
    // Without a device_type key the ring follows the station's logon state: 257 if that says 257,
    // and 0 for anything else.
    int deviceType = st.state<LogonState>().deviceType == 257 ? 257 : 0;
    if (s.deviceType) deviceType = *s.deviceType;
    // The order is tested first, so the difference below is positive when it is cast. With bottom
    // 4096 and top 4100 there are 4 bytes, too few even for a 6-byte record.
    if (*s.top <= *s.bottom ||
        static_cast<std::uint32_t>(*s.top - *s.bottom) < chronoRecordSize(deviceType, table)) {
      *error = {sec.line, "the ring needs bottom < top and room for one record"};
      return false;
    }
    setUpChronology(st, table, deviceType, *s.bottom, *s.top);
  } else if (!existing.configured) {
    *error = {sec.line, "a new chronology needs bottom and top"};
    return false;
  } else if (s.deviceType) {
    // Without new bounds an existing ring keeps its place, and just the device type by which its
    // records are laid out changes.
    existing.deviceType = *s.deviceType;
  }
  ChronologyRing& ring = chronologyRing(st, table);
  if (s.pointer) {
    // Checked against the ring as it now stands, so a pointer given without bounds is held to the
    // existing ones. Both ends are allowed, top included.
    if (*s.pointer < ring.bottom || *s.pointer > ring.top) {
      *error = {sec.line, "the pointer lies in [bottom, top]"};
      return false;
    }
    ring.pointer = *s.pointer;
  }
  if (s.wrapped) ring.wrapped = *s.wrapped;
  if (s.control) ring.controlData = *s.control;
  // Records come after the pointer and flags; setting those afterwards would override whatever the
  // appends had done to them.
  for (const ConfigEntry* e : s.records) {
    if (!recordEntry(st, table, *e, error)) return false;
  }
  return true;
}

bool chronologySection(const ConfigSection& section, RtuModel& model, ConfigError* error) {
  std::uint8_t station;
  if (!configStation(section, &station, error)) return false;
  RingSettings settings;
  for (const ConfigEntry& e : section.entries) {
    if (!settingEntry(e, &settings, error)) return false;
  }
  // There is no default table: without one applyRing could not tell which of the station's rings
  // is meant, and it reads the optional unchecked.
  if (!settings.table) {
    *error = {section.line, "table = digital or analog is required"};
    return false;
  }
  bool ok = true;
  model.withStation(station, [&](Station& st) { ok = applyRing(st, section, settings, error); });
  return ok;
}

}  // namespace

void registerChronologySections(ConfigRegistry& registry) {
  registry.add("chronology", chronologySection,
               "  [chronology STATION] table = digital|analog, device_type = 0|257, bottom = A,\n"
               "                       top = A, pointer = A, wrapped = yes|no, control = BYTES,\n"
               "                       record = ATTRIBUTES, records = SERIES,\n"
               "                       during_read J = SERIES\n");
}

}  // namespace rtusim
