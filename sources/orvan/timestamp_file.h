// The timestamp file of incremental history downloads: the library-load and -unload steps.
#pragma once

namespace orvan {

// Process attach: gives the timestamp file its default name in the current directory.
void SetUpTimestampFile();
// Process detach: closes the handle of the timestamp-file mutex when it was created.
void CloseTimestampFileMutex();

}  // namespace orvan
