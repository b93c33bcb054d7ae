// A table's download position: the newest second taken and which records of that second were
// taken, so that a download that starts in that second again leaves out exactly those.
#pragma once

#include <orvan.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "outbox/outbox.h"

namespace edge {

struct HistoryPosition {
  std::uint32_t time = 0;  // the newest record time taken; 0: nothing taken yet
  // The records of `time` taken, counted by (ident, value): equal records of one second are
  // told apart by their number only, and the library gives no stable order among them. Empty
  // for a position stored as a bare time (an older form): that second is taken again, its
  // records under the keys they had.
  std::map<std::pair<std::uint32_t, std::int32_t>, std::uint32_t> taken;
};

// The stored text: "<time> taken <ident 0x%08X>=<value>*<count> ...". A bare time (the older
// form), or a time whose list does not read, is that second with none of it taken; anything else
// that does not read starts the table from its beginning (duplicates by key rather than a gap).
std::string positionText(const HistoryPosition& p);
HistoryPosition positionOf(const std::string& text);

// The `since` of the table's next download: one second before the position, so that records the
// RTU wrote later in the position's own second come too (the library gives time > since).
std::uint32_t downloadSince(const HistoryPosition& p);

// The records of a download not yet taken, in time order (stable), with their outbox records.
struct NewRecords {
  std::vector<HistoryRecord> history;
  std::vector<OutboxRecord> outbox;  // the same records with their keys
};

// Keys are given in the download's order before the sort: <station>/<table>/<time>/<ident>/<n>,
// n counting the records of equal time and ident, after those of the position's second already
// taken. Records of the position's second that were taken are left out.
NewRecords newRecords(const StationConfig& station, std::int32_t table,
                      const HistoryRecord* records, std::int32_t count, const HistoryPosition& p);

// The position once the first n of the new records (time order) are stored. Records dated before
// the position (a clock set back) do not move it back.
HistoryPosition positionAfter(const HistoryPosition& p, const std::vector<HistoryRecord>& fresh,
                              std::size_t n);

}  // namespace edge
