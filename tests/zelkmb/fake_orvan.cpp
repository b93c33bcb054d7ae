// A fake of the library's exports for the bridge tests, with the blocks it hands out tracked.
#include "fake_orvan.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace fake_orvan {
namespace {

// Stands in for the library at link level: each exported function logs its arguments, then answers
// from the script the test filled in. Arrays go out through handOut, which remembers the block,
// and come back through OrvanFree, which accepts only remembered blocks. The script, the log and
// the block set are shared by the whole program, so reset must run between tests. Nothing here
// locks, so calls have to come from one thread at a time.
std::set<void*>& handedOut() {
  static std::set<void*> blocks;
  return blocks;
}

template <class T>
T* handOut(const std::vector<T>& items) {
  // At least one byte, so that an empty array is a real block to free.
  void* block = std::malloc(items.empty() ? 1 : items.size() * sizeof(T));
  // Skipped for an empty vector, whose data pointer may be null.
  if (!items.empty()) std::memcpy(block, items.data(), items.size() * sizeof(T));
  handedOut().insert(block);
  // Goes up here and down in OrvanFree, so a nonzero count at the end of a test means the bridge
  // kept an array.
  ++log().arraysOut;
  return static_cast<T*>(block);
}

}  // namespace

Script& script() {
  static Script s;
  return s;
}

Log& log() {
  static Log l;
  return l;
}

// Blocks the test never returned are freed here, before the set that knows them is cleared. The
// leak count goes with the old log, so it must be read first.
void reset() {
  script() = Script();
  for (void* block : handedOut()) std::free(block);
  handedOut().clear();
  log() = Log();
}

}  // namespace fake_orvan

using fake_orvan::log;
using fake_orvan::script;

extern "C" OrvanBool ORVAN_API OrvanSetAlternateCommAPISet(const AlternateCommApiSet* set) {
  log().calls.push_back("OrvanSetAlternateCommAPISet");
  // A null set is logged as a zeroed one, so each call still adds an entry.
  log().sets.push_back(set != nullptr ? *set : AlternateCommApiSet{});
  return script().setResult;
}

extern "C" OrvanBool ORVAN_API OrvanDownloadDB(ComHandle handle, int32_t deviceType,
                                               uint32_t station, uint32_t rtuByte,
                                               int32_t firstTable, uint32_t osVersion,
                                               uint32_t mode, uint32_t since,
                                               DownloadCallback callback, HistoryRecord** records,
                                               int32_t* count, OrvanBool checkCarrier) {
  log().calls.push_back("OrvanDownloadDB");
  log().downloads.push_back({handle, deviceType, station, rtuByte, firstTable, osVersion, mode,
                             since, callback != nullptr, checkCarrier});
  *records = nullptr;
  *count = 0;
  // Any scripted result but 1 is passed back as it is, with the null array and zero count set
  // above, so a failure leaves the caller nothing to free.
  if (script().downloadResult != 1) return script().downloadResult;
  *records = fake_orvan::handOut(script().records);
  *count = static_cast<int32_t>(script().records.size());
  return 1;
}

extern "C" OrvanBool ORVAN_API OrvanReadMultipleAlerts(ComHandle handle, int32_t deviceType,
                                                       uint8_t station, int32_t first, int32_t last,
                                                       AlertRecord** records, int32_t* count,
                                                       OrvanBool checkCarrier) {
  log().calls.push_back("OrvanReadMultipleAlerts");
  log().alertReads.push_back({handle, deviceType, station, first, last, checkCarrier});
  *records = nullptr;
  *count = 0;
  // Same rule as for downloads: records are handed out only when the result is exactly 1.
  if (script().alertsResult != 1) return script().alertsResult;
  *records = fake_orvan::handOut(script().alerts);
  *count = static_cast<int32_t>(script().alerts.size());
  return 1;
}

extern "C" OrvanBool ORVAN_API OrvanWriteAbsolute(ComHandle handle, uint32_t station, int32_t kind,
                                                  uint32_t address, int32_t count,
                                                  const int32_t* values, OrvanBool checkCarrier) {
  log().calls.push_back("OrvanWriteAbsolute");
  std::vector<int32_t> written;
  // The values are copied because the caller's array need not outlive the call. A count of zero or
  // less copies nothing.
  for (int32_t i = 0; i < count; ++i) written.push_back(values[i]);
  log().writes.push_back({handle, station, kind, address, count, written, checkCarrier});
  return script().writeResult;
}

extern "C" OrvanBool ORVAN_API OrvanFree(void* block) {
  // Freeing null succeeds without a log entry, so "OrvanFree" in the call list always stands for a
  // real pointer.
  if (block == nullptr) return 1;
  log().calls.push_back("OrvanFree");
  auto& out = fake_orvan::handedOut();
  // The block is forgotten as it is freed, so a second free of the same pointer lands in
  // unknownFrees instead of reaching the heap.
  if (out.erase(block) == 1) {
    std::free(block);
    --log().arraysOut;
  } else {
    ++log().unknownFrees;
  }
  return 1;
}
