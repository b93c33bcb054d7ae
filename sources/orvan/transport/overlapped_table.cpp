// The table of overlapped registrations and its exports.
#include "transport/overlapped_table.h"

#include <cstddef>
#include <cstdint>

#include "platform/sync.h"

namespace orvan {
namespace {

// The OVERLAPPED record is handed to the system and to a lent channel's functions
// (OrvanOverlapped): both views keep the system's layout.
#define ORVAN_CHECK_OVERLAPPED_FIELD(field, plat_field)                                     \
  static_assert(offsetof(OrvanOverlapped, field) == offsetof(plat::Overlapped, plat_field), \
                "OVERLAPPED layout")
ORVAN_CHECK_OVERLAPPED_FIELD(Internal, internal);
ORVAN_CHECK_OVERLAPPED_FIELD(InternalHigh, internalHigh);
ORVAN_CHECK_OVERLAPPED_FIELD(Offset, offset);
ORVAN_CHECK_OVERLAPPED_FIELD(OffsetHigh, offsetHigh);
ORVAN_CHECK_OVERLAPPED_FIELD(hEvent, hEvent);
#undef ORVAN_CHECK_OVERLAPPED_FIELD
static_assert(sizeof(OrvanOverlapped) == sizeof(plat::Overlapped), "OVERLAPPED layout");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(plat::Overlapped) == 20, "OVERLAPPED is 20 bytes on i686");
static_assert(offsetof(plat::Overlapped, internalHigh) == 4, "OVERLAPPED layout");
static_assert(offsetof(plat::Overlapped, offset) == 8, "OVERLAPPED layout");
static_assert(offsetof(plat::Overlapped, offsetHigh) == 12, "OVERLAPPED layout");
static_assert(offsetof(plat::Overlapped, hEvent) == 16, "OVERLAPPED layout");
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(plat::Overlapped) == 32, "OVERLAPPED is 32 bytes on 64-bit builds");
static_assert(offsetof(plat::Overlapped, offset) == 16, "OVERLAPPED layout");
static_assert(offsetof(plat::Overlapped, hEvent) == 24, "OVERLAPPED layout");
#endif

struct OverlappedEntry {
  ComHandle handle;  // ORVAN_INVALID_HANDLE marks a free entry
  plat::Overlapped overlapped;
};

OverlappedEntry g_entries[kOverlappedTableSize];
plat::CriticalSection* g_lock = nullptr;  // created at the first process attach

bool EventCreated(plat::Handle event) {
  return event != 0 && event != plat::kInvalidHandle;
}

// Index of the entry that holds the handle, or -1. The free marker is never found.
int IndexOf(ComHandle handle) {
  if (handle == ORVAN_INVALID_HANDLE) return -1;
  for (std::size_t i = 0; i < kOverlappedTableSize; ++i) {
    if (g_entries[i].handle == handle) return static_cast<int>(i);
  }
  return -1;
}

// Takes the first free entry whose event can be created; false when none can.
bool Register(ComHandle handle) {
  for (OverlappedEntry& entry : g_entries) {
    if (entry.handle != ORVAN_INVALID_HANDLE) continue;
    entry.overlapped = plat::Overlapped{};
    const plat::Handle event = plat::createEvent(true, false);
    if (!EventCreated(event)) continue;
    entry.overlapped.hEvent = plat::eventPointer(event);
    entry.handle = handle;
    return true;
  }
  return false;
}

}  // namespace

void CreateOverlappedTable() {
  if (g_lock == nullptr) g_lock = new plat::CriticalSection();
  plat::CriticalSectionLock lock(*g_lock);
  for (OverlappedEntry& entry : g_entries) {
    entry.handle = ORVAN_INVALID_HANDLE;
    entry.overlapped = plat::Overlapped{};
  }
}

void DeleteOverlappedTable() {
  delete g_lock;
  g_lock = nullptr;
}

plat::Overlapped* FindOverlapped(ComHandle handle) {
  plat::CriticalSectionLock lock(*g_lock);
  const int index = IndexOf(handle);
  return index < 0 ? nullptr : &g_entries[index].overlapped;
}

}  // namespace orvan

namespace orvan {

bool ForgetOverlapped(ComHandle handle) {
  if (handle == ORVAN_INVALID_HANDLE) return true;
  plat::CriticalSectionLock lock(*g_lock);
  const int index = IndexOf(handle);
  if (index < 0) return false;
  OverlappedEntry& entry = g_entries[index];
  plat::closeHandle(plat::eventHandle(entry.overlapped.hEvent));
  entry.overlapped = plat::Overlapped{};
  entry.handle = ORVAN_INVALID_HANDLE;
  return true;
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanSetOverlappedFile(ComHandle handle) {
  plat::CriticalSectionLock lock(*orvan::g_lock);
  if (handle == ORVAN_INVALID_HANDLE || orvan::IndexOf(handle) >= 0) return 0;
  return orvan::Register(handle) ? 1 : 0;
}

OrvanBool ORVAN_API OrvanCloseOverlappedFile(ComHandle handle) {
  return orvan::ForgetOverlapped(handle) ? 1 : 0;
}

}  // extern "C"
