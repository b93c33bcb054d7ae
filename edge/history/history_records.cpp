// History records as outbox records: names, datatypes, keys and positions.
#include "history/history_records.h"

#include <cstdio>

#include "sparkplug/payload.h"

namespace edge {

namespace {

std::string hex(std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// The tag a record stands for: same address, and a bit tag for a digital record (ident bit 15
// clear), a word or double-word tag for an analog one (bits and registers are apart).
const TagConfig* tagOf(const StationConfig& station, std::uint32_t ident) {
  const std::uint32_t address = ident & 0x7FFFu;
  const bool analog = (ident & 0x8000u) != 0;
  for (const TagConfig& t : station.tags)
    if (t.address == address && (t.kind == TagKind::Bit) != analog) return &t;
  return nullptr;
}

}  // namespace

std::string historyMetricName(const StationConfig& station, std::int32_t table,
                              std::uint32_t ident) {
  const std::uint32_t address = ident & 0x7FFFu;
  if (const TagConfig* t = tagOf(station, ident)) return t->name;
  if (table <= 2) return "History/Chronology/" + hex(ident, 8);
  return "History/Sampling/" + std::to_string(table) + "/" + hex(address, 4);
}

std::string positionKey(const std::string& station, std::int32_t table) {
  return "position/" + station + "/" + std::to_string(table);
}

OutboxRecord historyRecord(const StationConfig& station, std::int32_t table, const HistoryRecord& h,
                           std::uint32_t n) {
  OutboxRecord r;
  r.key = station.name + "/" + std::to_string(table) + "/" + std::to_string(h.time) + "/" +
          hex(h.ident, 8) + "/" + std::to_string(n);
  r.station = station.name;
  r.metric = historyMetricName(station, table, h.ident);
  const TagConfig* tag = tagOf(station, h.ident);
  r.datatype = tag ? datatypeOf(*tag) : kInt32;
  r.value = static_cast<std::int64_t>(static_cast<std::uint32_t>(h.value));
  r.timestampMs = static_cast<std::uint64_t>(h.time) * 1000u;
  return r;
}

}  // namespace edge
