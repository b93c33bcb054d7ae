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

Status Identify(DownloadRequest& r) {
  if (Identified(r)) return kOk;
  const Status identified =
      ReidentifyRtu(r.handle, &r.station, &r.rtuByte, &r.deviceType, &r.osVersion, r.checkCarrier);
  if (identified != kOk) return identified;
  r.deviceType = NormalisedDeviceType(r.deviceType);
  return kOk;
}

// The last table of the download; the error when it cannot be known.
Status FindLastTable(const DownloadRequest& r, std::int32_t firstTable, std::int32_t* last) {
  if ((r.mode & ORVAN_DB_ALL_TABLES) == 0) {
    *last = firstTable;
    return kOk;
  }
  switch (r.deviceType) {
    case 0: {
      std::uint8_t samplingTables = 0;
      const Status read = ReadMemory(r.handle, r.station, kSamplingTableCountAddress, 0, 1,
                                     &samplingTables, r.checkCarrier);
      if (read != kOk) return read;
      *last = kChronologyTables + samplingTables;
      return kOk;
    }
    case 256:
      *last = kLastTableOfType256;
      return kOk;
    case 257:
      *last = kLastTableOfType257;
      return kOk;
    default:
      return ORVAN_E_INVALID_DEVICE_TYPE;
  }
}

std::atomic<Status (*)(DownloadRequest&)> g_chronologyReader{nullptr};
std::atomic<Status (*)(DownloadRequest&)> g_samplingReader{nullptr};

Status ReadChronology(DownloadRequest& r) {
  auto* reader = g_chronologyReader.load();
  return reader != nullptr ? reader(r) : DownloadZelkChrono(r);
}

Status ReadSampling(DownloadRequest& r) {
  auto* reader = g_samplingReader.load();
  return reader != nullptr ? reader(r) : DownloadZelkSampling(r);
}

// Reads the request's current table through the reader of its kind and device type.
Status ReadTable(DownloadRequest& r) {
  switch (r.deviceType) {
    case 0:
    case 257:
      return r.table <= kChronologyTables ? ReadChronology(r) : ReadSampling(r);
    case 256:
      return ORVAN_E_NOT_IMPLEMENTED;
    default:
      return ORVAN_E_INVALID_DEVICE_TYPE;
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

// Device type 257 gives an all-tables download no count of its own: it runs up to the highest
// table number the type allows, and the RTU's last table is the one before the first sampling
// table it has no control block for. That table ends the download; it is not a failure.
bool EndsTheRtusTables(const DownloadRequest& r, std::int32_t table, Status status) {
  return (r.mode & ORVAN_DB_ALL_TABLES) != 0 && r.deviceType == 257 && table > kChronologyTables &&
         status == ORVAN_E_INVALID_TABLE;
}

// One table of the loop: events, read, and the result kept. The table's error when it failed.
// A failing table's error becomes the thread's last error before its ORVAN_DB_EVENT_TABLE_END,
// so that the callback of that event and of the events after it finds it there. *error receives
// the thread's last-error value after the read (the callback may change the thread's later).
Status DownloadTable(DownloadRequest& r, std::int32_t t, std::uint32_t* resumeTime,
                     TableResultList& list, std::uint32_t* error) {
  if (resumeTime != nullptr) r.since = *resumeTime;
  r.table = t;
  r.newestTime = r.since;
  r.tableResult = nullptr;
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLE_BEGIN, t, 0, 0);
  const Status status = list.Reserve() ? ReadTable(r) : ORVAN_E_OUT_OF_MEMORY;
  const bool read = status == kOk;
  if (!read) plat::setLastError(status);
  *error = plat::getLastError();
  TableResult* result = r.tableResult;
  r.tableResult = nullptr;
  if (!read && result != nullptr) {  // a reader gives nothing back on failure
    ReleaseTableResult(result);
    result = nullptr;
  }
  const std::uint32_t count = result != nullptr ? result->count : 0;
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLE_END, t, read ? 1 : 0, read ? count : 0);
  if (!read) return status;
  if (resumeTime != nullptr) *resumeTime = r.newestTime;
  if (result != nullptr) list.Add(result);
  return kOk;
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

// Ends a download that failed with `error` (before its table loop, or at a table), which the
// callback of the ORVAN_DB_EVENT_END finds as the thread's last error.
Status FailEarly(DownloadRequest* r, std::uint32_t* resumeTimes, Status error) {
  plat::setLastError(error);
  SendDownloadEvent(*r, ORVAN_DB_EVENT_END, kEndFailure, 0, 0);
  delete[] resumeTimes;
  delete r;
  return error;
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

Status DownloadWorker(DownloadRequest* request, std::uint32_t* lastError) {
  DownloadRequest& r = *request;
  const std::int32_t firstTable = r.table;
  if (Status s = Identify(r); s != kOk) return FailEarly(request, nullptr, s);
  std::int32_t lastTable = 0;
  if (Status s = FindLastTable(r, firstTable, &lastTable); s != kOk) {
    return FailEarly(request, nullptr, s);
  }
  const std::int32_t tableCount = lastTable >= firstTable ? lastTable - firstTable + 1 : 0;

  std::uint32_t* resumeTimes = nullptr;
  if (Incremental(r)) {
    resumeTimes = new (std::nothrow) std::uint32_t[tableCount > 0 ? tableCount : 1]();
    std::int32_t filled = 0;
    if (resumeTimes == nullptr) return FailEarly(request, nullptr, ORVAN_E_OUT_OF_MEMORY);
    if (Status s =
            ReadTimestamps(r.station, r.rtuByte, firstTable, tableCount, resumeTimes, &filled);
        s != kOk) {
      return FailEarly(request, resumeTimes, s);
    }
  }

  TableResultList list;
  std::int32_t tablesRead = 0;
  std::uint32_t tableError = plat::getLastError();
  Status failedTable = kOk;
  for (std::int32_t i = 0; i < tableCount && failedTable == kOk; ++i) {
    std::uint32_t* resumeTime = resumeTimes != nullptr ? &resumeTimes[i] : nullptr;
    failedTable = DownloadTable(r, firstTable + i, resumeTime, list, &tableError);
    if (failedTable == kOk) {
      ++tablesRead;
    } else if (EndsTheRtusTables(r, firstTable + i, failedTable)) {
      break;  // every table the RTU has was read
    }
  }
  if (EndsTheRtusTables(r, firstTable + tablesRead, failedTable)) failedTable = kOk;
  SendDownloadEvent(r, ORVAN_DB_EVENT_TABLES_DONE, kTablesDoneTable, 0, 0);
  if (failedTable != kOk) {
    // A download that did not get every table asked for is a failed download: nothing is
    // delivered and no resume time is stored, so that no caller takes part of the RTU's history
    // for the whole of it.
    list.Clear();
    *r.records = nullptr;
    *r.count = 0;
    return FailEarly(request, resumeTimes, failedTable);
  }

  std::int32_t total = 0;
  HistoryRecord* records = MergeResults(list, &total);
  list.Clear();
  const bool success = records != nullptr;
  *r.records = records;
  *r.count = total;
  if (success && resumeTimes != nullptr && tablesRead > 0) {
    // Resume times that cannot be stored leave the file as it was: the download stands.
    static_cast<void>(WriteTimestamps(r.station, r.rtuByte, firstTable, tablesRead, resumeTimes));
  }
  delete[] resumeTimes;
  SendDownloadEvent(r, ORVAN_DB_EVENT_END, success ? kEndSuccess : kEndFailure,
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(records)),
                    static_cast<std::uint32_t>(total));
  delete request;
  if (!success) return ORVAN_E_OUT_OF_MEMORY;
  // What the last table read left, whatever the callback did.
  *lastError = tableError;
  return kOk;
}

}  // namespace orvan
