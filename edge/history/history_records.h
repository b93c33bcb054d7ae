// What an RTU's history records become in the outbox: metric names, values, stable keys.
#pragma once

#include <orvan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "outbox/outbox.h"

namespace edge {

// The metric a record of table (1, 2 chronologies; 3.. sampling tables) is published as: the
// tag whose address is the record's (a bit tag for a digital record, a word or double-word tag
// for an analog one: ident bit 15), else History/Chronology/<ident> (ident as 0x%08X) or
// History/Sampling/<table>/<address> (0x%04X).
std::string historyMetricName(const StationConfig& station, std::int32_t table,
                              std::uint32_t ident);

// The outbox record of a record of table; key <station>/<table>/<time>/<ident as 0x%08X>/<n>,
// n telling apart records of equal time and ident (a value that changed twice in one second is
// two records).
OutboxRecord historyRecord(const StationConfig& station, std::int32_t table,
                           const HistoryRecord& record, std::uint32_t n);

// The state key of a table's download position.
std::string positionKey(const std::string& station, std::int32_t table);

// The metric property that carries a record's key.
constexpr const char* kKeyProperty = "key";

}  // namespace edge
