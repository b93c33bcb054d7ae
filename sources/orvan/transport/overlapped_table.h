// Registrations of handles that their owner opened for overlapped I/O: 30 entries, each with its
// own OVERLAPPED record and manual-reset event, guarded by one critical section.
#pragma once

#include <cstddef>

#include "orvan.h"
#include "platform/serial.h"

namespace orvan {

constexpr std::size_t kOverlappedTableSize = 30;

// Creates the table's critical section unless it is there from an earlier attach, and marks every
// entry free (process attach).
void CreateOverlappedTable();
// Deletes the critical section (an unload that no thread can outlive). Events of entries still in
// use stay open.
void DeleteOverlappedTable();

// The OVERLAPPED record registered for the handle, or nullptr. The record stays valid until the
// registration is removed.
plat::Overlapped* FindOverlapped(ComHandle handle);
// Closes the event of the handle's registration and frees its entry (OrvanCloseOverlappedFile);
// false when the handle has none. -1 counts as done.
bool ForgetOverlapped(ComHandle handle);

}  // namespace orvan
