// The worker of a history download.
#include "history/download_worker.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "history/history_merge.h"
#include "history/timestamp_file.h"
#include "library/library_heap.h"
#include "platform/last_error.h"
#include "services/device_reads.h"
#include "services/session.h"

namespace orvan {
namespace {

constexpr std::uint16_t kSamplingTableCountAddress = 0x01D0;
constexpr std::int32_t kChronologyTables = 2;  // tables 1 and 2
constexpr std::int32_t kLastTableOfType256 = 18;
constexpr std::int32_t kLastTableOfType257 = 128;
constexpr std::int32_t kTablesDoneTable = -1;
constexpr std::int32_t kEndSuccess = -2;
constexpr std::int32_t kEndFailure = -1;

bool Incremental(const DownloadRequest& r) {
  return (r.mode & ORVAN_DB_INCREMENTAL) == ORVAN_DB_INCREMENTAL;
}

bool Identified(const DownloadRequest& r) {
  return r.station != 0 && r.deviceType != -1 && r.osVersion != 0;
}

bool Identify(DownloadRequest& r) {
  if (Identified(r)) return true;
  const Status identified =
      ReidentifyRtu(r.handle, &r.station, &r.rtuByte, &r.deviceType, &r.osVersion, r.checkCarrier);
  if (identified != kOk) {
    plat::setLastError(identified);  // the worker's steps report through the last error
    return false;
  }
  r.deviceType = NormalisedDeviceType(r.deviceType);
  return true;
}

// The last table of the download; false with the last error set when it cannot be known.
bool FindLastTable(const DownloadRequest& r, std::int32_t firstTable, std::int32_t* last) {
  if ((r.mode & ORVAN_DB_ALL_TABLES) == 0) {
    *last = firstTable;
    return true;
  }
  switch (r.deviceType) {
    case 0: {
      std::uint8_t samplingTables = 0;
      const Status read = ReadMemory(r.handle, r.station, kSamplingTableCountAddress, 0, 1,
                                     &samplingTables, r.checkCarrier);
      if (read != kOk) {
        plat::setLastError(read);
        return false;
      }
      *last = kChronologyTables + samplingTables;
      return true;
    }
    case 256:
      *last = kLastTableOfType256;
      return true;
    case 257:
      *last = kLastTableOfType257;
      return true;
    default:
      plat::setLastError(ORVAN_E_INVALID_DEVICE_TYPE);
      return false;
  }
}

std::atomic<bool (*)(DownloadRequest&)> g_chronologyReader{nullptr};
std::atomic<bool (*)(DownloadRequest&)> g_samplingReader{nullptr};

bool ReadChronology(DownloadRequest& r) {
  auto* reader = g_chronologyReader.load();
  return reader != nullptr ? reader(r) : DownloadZelkChrono(r);
}

bool ReadSampling(DownloadRequest& r) {
  auto* reader = g_samplingReader.load();
  return reader != nullptr ? reader(r) : DownloadZelkSampling(r);
}

// Reads the request's current table through the reader of its kind and device type.
bool ReadTable(DownloadRequest& r) {
  switch (r.deviceType) {
    case 0:
    case 257:
      return r.table <= kChronologyTables ? ReadChronology(r) : ReadSampling(r);
    case 256:
      plat::setLastError(ORVAN_E_NOT_IMPLEMENTED);
      return false;
    default:
      plat::setLastError(ORVAN_E_INVALID_DEVICE_TYPE);
      return false;
  }
}

// The results of the tables read, in table order. It grows as tables are read, so that a range
// of any length (128 tables on device type 257) is delivered whole.
class TableResultList {
 public:
  TableResultList() = default;
  TableResultList(const TableResultList&) = delete;
  TableResultList& operator=(const TableResultList&) = delete;
  ~TableResultList() {
    Clear();
    delete[] items_;
  }

  // Makes room for one more result; false when memory is short.
  bool Reserve() {
    if (size_ < capacity_) return true;
    const std::size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    auto* items = new (std::nothrow) TableResult*[capacity];
    if (items == nullptr) return false;
    if (size_ > 0) std::memcpy(items, items_, size_ * sizeof *items);
    delete[] items_;
    items_ = items;
    capacity_ = capacity;
    return true;
  }
  // After Reserve: takes the result over.
  void Add(TableResult* result) { items_[size_++] = result; }

  TableResult* const* items() const { return items_; }
  std::size_t size() const { return size_; }

  // Releases every result.
  void Clear() {
    for (std::size_t i = 0; i < size_; ++i) ReleaseTableResult(items_[i]);
    size_ = 0;
  }

 private:
  TableResult** items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One table of the loop: events, read, and the result kept. False when the table failed.
// *error receives the last-error value the read left (the callback may change the thread's).
bool DownloadTable(DownloadRequest& r, std::int32_t t, std::uint32_t* resumeTime,
                   TableResultList& list, std::uint32_t* error) {
  if (resumeTime != nullptr) r.since = *resumeTime;
  r.table = t;
  r.newestTime = r.since;
  r.tableResult = nullptr;
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLE_BEGIN, t, 0, 0);
  bool read = false;
  if (!list.Reserve()) {
    plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
  } else {
    read = ReadTable(r);
  }
  *error = plat::getLastError();
  TableResult* result = r.tableResult;
  r.tableResult = nullptr;
  if (!read && result != nullptr) {  // a reader gives nothing back on failure
    ReleaseTableResult(result);
    result = nullptr;
  }
  const std::uint32_t count = result != nullptr ? result->count : 0;
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLE_END, t, read ? 1 : 0, read ? count : 0);
  if (!read) return false;
  if (resumeTime != nullptr) *resumeTime = r.newestTime;
  if (result != nullptr) list.Add(result);
  return true;
}

// The records of every result in one caller-heap array sorted by time; nullptr when memory is
// short or the total does not fit the count output.
HistoryRecord* MergeResults(const TableResultList& list, std::int32_t* total) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < list.size(); ++i) sum += list.items()[i]->count;
  if (sum > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
      sum * sizeof(HistoryRecord) > std::numeric_limits<std::size_t>::max()) {
    return nullptr;
  }
  const auto bytes = static_cast<std::size_t>(sum * sizeof(HistoryRecord));
  auto* records = static_cast<HistoryRecord*>(AllocateForCaller(bytes));
  if (records == nullptr) return nullptr;
  RecordSpan* spans = new (std::nothrow) RecordSpan[list.size() + 1];
  bool merged = spans != nullptr;
  if (merged) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      spans[i] = RecordSpan{RecordsOf(list.items()[i]), list.items()[i]->count};
    }
    merged = MergeRecordSpans(spans, list.size(), records);
    delete[] spans;
  }
  if (!merged) {
    FreeForCaller(records);
    return nullptr;
  }
  *total = static_cast<std::int32_t>(sum);
  return records;
}

// Ends a download that failed before its table loop.
bool FailEarly(DownloadRequest* r, std::uint32_t* resumeTimes) {
  const std::uint32_t error = plat::getLastError();
  SendDownloadEvent(*r, ORVAN_DB_EVENT_END, kEndFailure, 0, 0);
  delete[] resumeTimes;
  delete r;
  plat::setLastError(error);
  return false;
}

}  // namespace

TableReaders ReplaceTableReaders(const TableReaders& readers) {
  TableReaders previous;
  previous.chronology = g_chronologyReader.exchange(readers.chronology);
  previous.sampling = g_samplingReader.exchange(readers.sampling);
  return previous;
}

std::int32_t NormalisedDeviceType(std::int32_t deviceType) {
  return (static_cast<std::uint32_t>(deviceType) & 0xFF00u) == 0 ? 0 : deviceType;
}

bool DownloadWorker(DownloadRequest* request) {
  DownloadRequest& r = *request;
  const std::int32_t firstTable = r.table;
  if (!Identify(r)) return FailEarly(request, nullptr);
  std::int32_t lastTable = 0;
  if (!FindLastTable(r, firstTable, &lastTable)) return FailEarly(request, nullptr);
  const std::int32_t tableCount = lastTable >= firstTable ? lastTable - firstTable + 1 : 0;

  std::uint32_t* resumeTimes = nullptr;
  if (Incremental(r)) {
    resumeTimes = new (std::nothrow) std::uint32_t[tableCount > 0 ? tableCount : 1]();
    std::int32_t filled = 0;
    if (resumeTimes == nullptr) {
      plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
      return FailEarly(request, nullptr);
    }
    if (!ReadTimestamps(r.station, r.rtuByte, firstTable, tableCount, resumeTimes, &filled)) {
      return FailEarly(request, resumeTimes);
    }
  }

  TableResultList list;
  std::int32_t tablesRead = 0;
  std::uint32_t tableError = plat::getLastError();
  for (std::int32_t i = 0; i < tableCount; ++i) {
    std::uint32_t* resumeTime = resumeTimes != nullptr ? &resumeTimes[i] : nullptr;
    if (!DownloadTable(r, firstTable + i, resumeTime, list, &tableError)) break;
    ++tablesRead;
  }
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLES_DONE, kTablesDoneTable, 0, 0);

  std::int32_t total = 0;
  HistoryRecord* records = MergeResults(list, &total);
  list.Clear();
  const bool success = records != nullptr;
  *r.records = records;
  *r.count = total;
  if (success && resumeTimes != nullptr && tablesRead > 0) {
    WriteTimestamps(r.station, r.rtuByte, firstTable, tablesRead, resumeTimes);
  }
  delete[] resumeTimes;
  SendDownloadEvent(r, ORVAN_DB_EVENT_END, success ? kEndSuccess : kEndFailure,
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(records)),
                    static_cast<std::uint32_t>(total));
  delete request;
  // The failing table's error (or the out-of-memory of the merge), whatever the callback did.
  plat::setLastError(success ? tableError : ORVAN_E_OUT_OF_MEMORY);
  return success;
}

}  // namespace orvan
