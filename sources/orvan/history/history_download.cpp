// The history download front: OrvanDownloadDB checks its arguments and starts the worker.

#include <new>

#include "history/download_worker.h"
#include "library/diagnostic_log.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace orvan {

namespace {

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
    plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
    return 0;
  }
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
  if (!async) return orvan::DownloadWorker(request) ? 1 : 0;
  if (!plat::startDetachedThread(&orvan::RunDetached, request)) {
    delete request;
    plat::setLastError(plat::kErrorNotEnoughMemory);
    return 0;
  }
  return 1;
}
