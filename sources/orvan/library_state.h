// What the library does when a process loads and unloads it.
#pragma once

#include <string>

#include "platform/dynlib.h"

namespace orvan {

// Name of the data section shared by every process that loads the library.
extern const char kSharedSectionName[];

// The process-attach sequence: keeps the module handle, loads the time-zone data, sets up the
// diagnostic log and the timestamp file, creates the overlapped table, frees every socket slot and
// uninstalls any lent channel. sharedSectionName selects the shared data section (tests give
// their own so that they do not share state with other programs).
void ProcessAttach(plat::Module self, const std::string& sharedSectionName = kSharedSectionName);
// The process-detach sequence: releases the socket library. Open ports, sockets and events stay
// open, and so do the overlapped table's lock and the log and timestamp-file mutexes: at exit()
// the sequence runs while other threads (an asynchronous history download) may still be inside
// the library and use them. A later ProcessAttach in the same image takes them up again.
void ProcessDetach();
// After ProcessDetach, when no other thread can be inside the library any more (Windows, an
// unload by FreeLibrary): closes the log and timestamp-file mutexes and deletes the overlapped
// table's lock.
void ReleaseProcessLocks();

// The library's own module (string table and version resource), as kept at load.
plat::Module OwnModule();

}  // namespace orvan
