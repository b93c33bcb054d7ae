// New alerts: which of the stack are new, and their outbox records.
#include "history/alarm_records.h"

#include <cstdio>
#include <cstring>

#include "sparkplug/payload.h"

namespace edge {

// Used by checkAlarms to decide how many alerts to ask the RTU for; 0 means no alert is read.
std::uint32_t newAlerts(const AlertCounters* before, const AlertCounters& now) {
  if (now.stored == 0) return 0;
  // With no earlier counters, or an empty stack then, everything stored now is new.
  if (!before || before->stored == 0) return now.stored;
  if (before->newest == now.newest && before->stored == now.stored) return 0;
  // The code wraps at 256, and adding 256 first keeps the unsigned difference from going below
  // zero: 250 before and 3 now give 259 - 250 = 9 new alerts.
  const std::uint32_t n = (now.newest + 256 - before->newest) % 256;
  // A stack emptied and filled again between two reads shows fewer stored than new ones.
  return n > now.stored ? now.stored : n;
}

std::string countersText(const AlertCounters& c, std::uint64_t taken) {
  return std::to_string(c.stored) + "/" + std::to_string(c.newest) + "/" + std::to_string(taken);
}

bool countersOf(const std::string& text, AlertCounters* c, std::uint64_t* taken) {
  unsigned long stored = 0, newest = 0;
  unsigned long long t = 0;
  // The outputs are set only once all three numbers are read, so on false the caller's values stay
  // as they were.
  if (std::sscanf(text.c_str(), "%lu/%lu/%llu", &stored, &newest, &t) != 3) return false;
  c->stored = static_cast<std::uint32_t>(stored);
  c->newest = static_cast<std::uint32_t>(newest);
  *taken = t;
  return true;
}

std::string alarmStateKey(const std::string& station) {
  return "alarms/" + station;
}

std::vector<OutboxRecord> alarmRecords(const StationConfig& station, const AlertRecord* alerts,
                                       const std::int32_t* formats, std::int32_t count,
                                       std::uint64_t taken, std::uint64_t readMs) {
  std::vector<OutboxRecord> out;
  for (std::int32_t i = 0; i < count; ++i) {
    const AlertRecord& a = alerts[i];
    OutboxRecord r;
    // Numbering goes on from taken: with 40 taken, two alerts get 40 and 41.
    r.key = station.name + "/alarm/" + std::to_string(taken + static_cast<std::uint64_t>(i)) + "/" +
            std::to_string(a.code);
    r.station = station.name;
    r.metric = "Alarms/" + std::to_string(a.code);
    r.datatype = kString;
    // The length is bounded by the array, so a text that fills it without a terminator is not read
    // past its end.
    r.text.assign(a.text, strnlen(a.text, sizeof a.text));
    r.properties = {{"status", (a.statusBit7 ? 0x80 : 0) | (a.statusBit6 ? 0x40 : 0)},
                    {"attribute", a.attribute},
                    {"format", formats[i]}};
    // A time of 0 or all ones counts as no time. The cast comes before the multiplication because
    // seconds times 1000 do not fit in 32 bits.
    r.timestampMs =
        a.time != 0 && a.time != 0xFFFFFFFFu ? static_cast<std::uint64_t>(a.time) * 1000u : readMs;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace edge
