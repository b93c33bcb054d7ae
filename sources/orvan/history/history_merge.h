// The merge of a download's table results into one array sorted by time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "history/download_request.h"

namespace orvan {

// True when a is older than b: the signed difference of the two times is negative.
inline bool OlderThan(const HistoryRecord& a, const HistoryRecord& b) {
  return static_cast<std::int32_t>(a.time - b.time) < 0;
}

// Records that lie one after the other in memory.
struct RecordSpan {
  const HistoryRecord* records;
  std::size_t count;
};

// Writes the records of every span into out (room for all of them, not overlapping the spans),
// sorted by time, records of equal time in no particular order. Each span is cut into the runs
// that are already in order, forwards or backwards (a chronology, newest first, is one run read
// backwards; a sampling table, oldest first, one run read forwards), and the runs are merged
// through a heap, or pairwise through a buffer of the records' size when there are more than 256
// of them. The order comes from OlderThan alone and every index stays in its range whatever that
// order is. False when memory for the runs or the buffer cannot be had (out is then not valid).
bool MergeRecordSpans(const RecordSpan* spans, std::size_t spanCount, HistoryRecord* out);

}  // namespace orvan
