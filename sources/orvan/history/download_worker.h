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
  bool (*chronology)(DownloadRequest& request);
  bool (*sampling)(DownloadRequest& request);
};
// For tests of the worker alone: replaces the readers (a null member stands for the library's
// own reader) and gives the previous setting. Not to be changed while a download runs.
TableReaders ReplaceTableReaders(const TableReaders& readers);

// Runs the download the request describes and releases the request. True on success (the merge
// succeeded, whether or not every table was read); false with the last error set.
bool DownloadWorker(DownloadRequest* request);

}  // namespace orvan
