// What an RTU's new alerts become in the outbox, and which alerts of the stack are new.
#pragma once

#include <orvan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "outbox/outbox.h"

namespace edge {

// The alert stack's counters: alerts stored (0..256) and the newest alert's code (0..255).
struct AlertCounters {
  std::uint32_t stored = 0;
  std::uint32_t newest = 0;
};

// How many alerts are new since `before` (the counters the last read took), ending at
// now.newest; all of them the first time (no counters before).
std::uint32_t newAlerts(const AlertCounters* before, const AlertCounters& now);

// The counters as the node keeps them in its state ("stored/newest/taken"), and back.
std::string countersText(const AlertCounters& c, std::uint64_t taken);
bool countersOf(const std::string& text, AlertCounters* c, std::uint64_t* taken);

// The outbox records of new alerts (oldest first): metric Alarms/<code>, String (the text as
// sent), properties status (bits 7 and 6 of the status byte), attribute and format (formats[i],
// the layout alerts[i] was answered in: 0 or 1); the alert's own time where its text carries
// one, else readMs. Keys <station>/alarm/<n>/<code>, n counting every alert the node took from
// the station (taken: the count before these).
std::vector<OutboxRecord> alarmRecords(const StationConfig& station, const AlertRecord* alerts,
                                       const std::int32_t* formats, std::int32_t count,
                                       std::uint64_t taken, std::uint64_t readMs);

std::string alarmStateKey(const std::string& station);

}  // namespace edge
