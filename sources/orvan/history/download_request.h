// The request one history download carries from table to table, the per-table result the two
// table readers fill, and the progress events they send.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// The records of one table, in one allocation: the table number, the number of records kept,
// then the records. Its address is handed to the caller with ORVAN_DB_EVENT_TABLE_BUFFER, so
// the layout is fixed. Chronologies hold their records newest first, sampling tables oldest
// first. The record count stays 0 until the table ends.
struct TableResult {
  std::uint32_t table;
  std::uint32_t count;
  // followed by the records
};
static_assert(sizeof(TableResult) == 8, "TableResult header is two 32-bit words");

// A zero-filled result with room for `capacity` records and its table number set; nullptr when
// memory is short or the size would not fit in 32 bits.
TableResult* AllocateTableResult(std::uint32_t table, std::uint32_t capacity);
HistoryRecord* RecordsOf(TableResult* result);
void ReleaseTableResult(TableResult* result);

// One download, from the call to the end of its worker.
struct DownloadRequest {
  ComHandle handle = 0;
  std::int32_t deviceType = 0;
  std::uint32_t station = 0;
  std::uint32_t rtuByte = 0;
  std::int32_t table = 0;  // the current table
  std::uint32_t osVersion = 0;
  std::uint32_t mode = 0;
  std::uint32_t since = 0;
  DownloadCallback callback = nullptr;
  HistoryRecord** records = nullptr;
  std::int32_t* count = nullptr;
  OrvanBool checkCarrier = 0;
  TableResult* tableResult = nullptr;  // the current table's result, handed over by a reader
  std::uint32_t newestTime = 0;
};

// Calls the request's callback, if any, with its station and rtuByte.
void SendDownloadEvent(const DownloadRequest& request, std::int32_t event, std::int32_t table,
                       std::uint32_t p1, std::uint32_t p2);

// The table readers. Each reads the request's current table and, on success, leaves its
// TableResult and newestTime in the request and gives kOk; on failure gives the error and leaves
// nothing in the request. Neither sets the thread's last error.
Status DownloadZelkChrono(DownloadRequest& request);
Status DownloadZelkSampling(DownloadRequest& request);

}  // namespace orvan
