// The worker of a history download: identification, the table range, the table loop, the merge
// and the events, on the caller's thread or on a thread of its own.
#pragma once

#include <cstdint>

#include "history/download_request.h"

namespace orvan {

// The device type as a download keeps it: a value whose bits 8..15 are zero counts as 0.
std::int32_t NormalisedDeviceType(std::int32_t deviceType);

// The two table readers the worker dispatches to.
struct TableReaders {
  Status (*chronology)(DownloadRequest& request);
  Status (*sampling)(DownloadRequest& request);
};
// For tests of the worker alone: replaces the readers (a null member stands for the library's
// own reader) and gives the previous setting. Not to be changed while a download runs.
TableReaders ReplaceTableReaders(const TableReaders& readers);

// Runs the download the request describes and releases the request. kOk when every table of the
// range was read and merged, with *lastError set to the value the caller's last error takes then:
// the last-error value the last table read left (the thread's value before the loop when no
// table was read). Otherwise the error: a step before the table loop, the first table that
// failed (the outputs are then null and 0, and no resume time is stored), or
// ORVAN_E_OUT_OF_MEMORY from the merge. The thread's last error is set only where the callback
// must find it: the failing step's or table's error before the events that follow it.
Status DownloadWorker(DownloadRequest* request, std::uint32_t* lastError);

}  // namespace orvan
