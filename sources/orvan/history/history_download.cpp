// The history download front: OrvanDownloadDB checks its arguments and starts the worker.

#include <new>

#include "history/download_worker.h"
#include "library/diagnostic_log.h"
#include "library/status.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace orvan {

namespace {

// The end of a download for the thread that ran it: a success leaves the last-error value the
// worker gives for it (the error of a table that ended the loop, else what the reads left), a
// failure its error.
OrvanBool FinishDownload(Status status, std::uint32_t lastError) {
  if (status == kOk) plat::setLastError(lastError);
  return FinishCall(status);
}

// The download's own thread ends like a call on the caller's thread would.
void RunDetached(void* request) {
  std::uint32_t lastError = 0;
  const Status status = DownloadWorker(static_cast<DownloadRequest*>(request), &lastError);
  FinishDownload(status, lastError);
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
  using orvan::FinishCall;
  // The download starts from a cleared last error: a table loop that ends without a failing
  // table leaves 0, or whatever the reads or the callback left there.
  plat::setLastError(0);
  auto* request =
      new (std::nothrow) DownloadRequest{handle,     orvan::NormalisedDeviceType(deviceType),
                                         station,    rtuByte,
                                         firstTable, osVersion,
                                         mode,       since,
                                         callback,   records,
                                         count,      checkCarrier,
                                         nullptr,    0};
  if (request == nullptr) {
    if (callback != nullptr) callback(station, rtuByte, ORVAN_DB_EVENT_END, -1, 0, 0);
    return FinishCall(ORVAN_E_OUT_OF_MEMORY);
  }
  const bool async = (mode & ORVAN_DB_ASYNC) != 0;
  if (async && callback == nullptr) {
    delete request;
    orvan::LogDiagnostic(orvan::kLogErrors,
                         "pfnCallBack must not be NULL in ORVAN_DB_ASYNC mode. Abort");
    return FinishCall(ORVAN_E_INVALID_ARGUMENT);
  }
  // Where the records go and the tables asked for must make sense before anything is sent.
  if (records == nullptr || count == nullptr || firstTable < 1) {
    delete request;
    return FinishCall(ORVAN_E_INVALID_ARGUMENT);
  }
  if (!async) {
    std::uint32_t lastError = 0;
    const orvan::Status status = orvan::DownloadWorker(request, &lastError);
    return orvan::FinishDownload(status, lastError);
  }
  if (!plat::startDetachedThread(&orvan::RunDetached, request)) {
    delete request;
    return FinishCall(plat::kErrorNotEnoughMemory);
  }
  return FinishCall(orvan::kOk);
}
