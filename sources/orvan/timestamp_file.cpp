// The timestamp file. Its name, mutex and records come with the incremental download; until then
// the load and unload steps have nothing to set up or release.
#include "timestamp_file.h"

namespace orvan {

void SetUpTimestampFile() {}

void CloseTimestampFileMutex() {}

}  // namespace orvan
