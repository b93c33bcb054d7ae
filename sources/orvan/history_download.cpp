// The history download: the per-table results the table readers fill and the progress events.
#include "history_download.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include "diagnostic_log.h"
#include "download_worker.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace orvan {

// Makes one zero-filled block, the TableResult followed directly by room for capacity records, or
// returns null when it is too large or memory is short.
TableResult* AllocateTableResult(std::uint32_t table, std::uint32_t capacity) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // Computed in 64 bits so the product cannot wrap: 400,000,000 records of 12 bytes exceed the
  // 32-bit limit and give null.
  const std::uint64_t size =
      sizeof(TableResult) + static_cast<std::uint64_t>(capacity) * sizeof(HistoryRecord);
  if (size > kLimit || size > std::numeric_limits<std::size_t>::max()) return nullptr;
  auto* result = static_cast<TableResult*>(std::calloc(1, static_cast<std::size_t>(size)));
  if (result != nullptr) result->table = table;
  return result;
}

// Valid only for a block from AllocateTableResult, which reserves the records right behind the
// structure.
HistoryRecord* RecordsOf(TableResult* result) {
  return reinterpret_cast<HistoryRecord*>(reinterpret_cast<unsigned char*>(result) +
                                          sizeof(TableResult));
}

// The block comes from calloc, so it must go back through free, not delete. Null is accepted.
void ReleaseTableResult(TableResult* result) {
  std::free(result);
}

// The callback runs on the calling thread, and its result is ignored.
void SendDownloadEvent(const DownloadRequest& request, std::int32_t event, std::int32_t table,
                       std::uint32_t p1, std::uint32_t p2) {
  if (request.callback != nullptr) {
    request.callback(request.station, request.rtuByte, event, table, p1, p2);
  }
}

namespace {

// The result is dropped because nobody waits for this thread.
void RunDetached(void* request) {
  DownloadWorker(static_cast<DownloadRequest*>(request));
}

}  // namespace

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanDownloadDB(ComHandle handle, int32_t deviceType,
                                               uint32_t station, uint32_t rtuByte,
                                               int32_t firstTable, uint32_t osVersion,
                                               uint32_t mode, uint32_t since,
                                               DownloadCallback callback, HistoryRecord** records,
                                               int32_t* count, OrvanBool checkCarrier) {
  using orvan::DownloadRequest;
  plat::setLastError(0);
  // The values follow the member order of DownloadRequest, so a change there must be repeated
  // here. nothrow turns a failed allocation into null instead of an exception leaving the C
  // interface.
  auto* request =
      new (std::nothrow) DownloadRequest{handle,     orvan::NormalisedDeviceType(deviceType),
                                         station,    rtuByte,
                                         firstTable, osVersion,
                                         mode,       since,
                                         callback,   records,
                                         count,      checkCarrier,
                                         nullptr,    0};
  if (request == nullptr) {
    // Called directly because there is no request to hand to SendDownloadEvent. The last error is
    // set afterwards, since the callback may change it.
    if (callback != nullptr) callback(station, rtuByte, ORVAN_DB_EVENT_END, -1, 0, 0);
    plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
    return 0;
  }
  // Tests one bit: mode 7 (incremental plus 4) is asynchronous, mode 3 is not.
  const bool async = (mode & ORVAN_DB_ASYNC) != 0;
  if (async && callback == nullptr) {
    delete request;
    orvan::LogDiagnostic(orvan::kLogErrors,
                         "pfnCallBack must not be NULL in ORVAN_DB_ASYNC mode. Abort");
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);  // after the log, which may change it
    return 0;
  }
  // Where the records go and the tables asked for must make sense before anything is sent.
  if (records == nullptr || count == nullptr || firstTable < 1) {
    delete request;
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  // From here the request is left to DownloadWorker; it is not deleted here afterwards.
  if (!async) return orvan::DownloadWorker(request) ? 1 : 0;
  // Without a thread the request still belongs to this function, which must delete it.
  if (!plat::startDetachedThread(&orvan::RunDetached, request)) {
    delete request;
    plat::setLastError(plat::kErrorNotEnoughMemory);
    return 0;
  }
  // Says only that the thread was started, not that the download succeeded.
  return 1;
}
