// Completing a record.
#include "completion.h"

#include "ctregion_binding.h"
#include "host_services.h"

namespace zelk {

namespace {

// Finishes command records: takeRecord marks one busy, and completeRecord turns its error into a
// status word, updates the timing and calls the completion function. An error without an entry in
// the map gets kStatusUnmapped and is also reported to the host.
struct StatusPair {
  std::int32_t error;
  std::int16_t status;
};
constexpr StatusPair kStatusMap[] = {{258, 0x2001}, {259, 0x2001}, {10, 0x4015}};

}  // namespace

bool mapStatus(std::int32_t error, std::int16_t* status) {
  for (const StatusPair& p : kStatusMap) {
    if (p.error == error) {
      *status = p.status;
      return true;
    }
  }
  return false;
}

void takeRecord(CommandRecord& record) {
  record.error = 0;
  record.status = 0;
  record.status2 = 0;
  record.busy = 1;
}

void completeRecord(CommandRecord& record) {
  record.status = 0;
  record.status2 = 0;
  if (record.error != 0) {
    std::int16_t status = 0;
    if (mapStatus(record.error, &status)) {
      record.status = status;
    } else {
      record.status = kStatusUnmapped;
      ctRegion().reportError(&record);
    }
  }
  // timing serves as the start value and is overwritten by the result, so a record must be
  // completed only once.
  record.timing = hostElapsed(record.timing);
  record.busy = 0;
  // The callback comes last, with busy already clear; the record is not touched after it.
  if (CompletionFunction f = record.completion) f(&record);
}

void failRecord(CommandRecord& record, std::int32_t error) {
  record.error = error;
  completeRecord(record);
}

void releaseRecord(CommandRecord& record) {
  record.busy = 0;
}

}  // namespace zelk
