// The table of overlapped registrations and its exports.
#include "overlapped_table.h"

#include <cstdint>

#include "platform/sync.h"

namespace orvan {
namespace {

struct OverlappedEntry {
  ComHandle handle;  // ORVAN_INVALID_HANDLE marks a free entry
  plat::Overlapped overlapped;
};

OverlappedEntry g_entries[kOverlappedTableSize];
plat::CriticalSection* g_lock = nullptr;  // created at process attach

void* EventAsPointer(plat::Handle event) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(event));
}

plat::Handle EventOf(const plat::Overlapped& overlapped) {
  return static_cast<plat::Handle>(reinterpret_cast<std::uintptr_t>(overlapped.hEvent));
}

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
    entry.overlapped.hEvent = EventAsPointer(event);
    entry.handle = handle;
    return true;
  }
  return false;
}

}  // namespace

void CreateOverlappedTable() {
  for (OverlappedEntry& entry : g_entries) {
    entry.handle = ORVAN_INVALID_HANDLE;
    entry.overlapped = plat::Overlapped{};
  }
  delete g_lock;
  g_lock = new plat::CriticalSection();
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

extern "C" {

OrvanBool ORVAN_API OrvanSetOverlappedFile(ComHandle handle) {
  plat::CriticalSectionLock lock(*orvan::g_lock);
  if (handle == ORVAN_INVALID_HANDLE || orvan::IndexOf(handle) >= 0) return 0;
  return orvan::Register(handle) ? 1 : 0;
}

OrvanBool ORVAN_API OrvanCloseOverlappedFile(ComHandle handle) {
  if (handle == ORVAN_INVALID_HANDLE) return 1;
  plat::CriticalSectionLock lock(*orvan::g_lock);
  const int index = orvan::IndexOf(handle);
  if (index < 0) return 0;
  orvan::OverlappedEntry& entry = orvan::g_entries[index];
  plat::closeHandle(orvan::EventOf(entry.overlapped));
  entry.overlapped = plat::Overlapped{};
  entry.handle = ORVAN_INVALID_HANDLE;
  return 1;
}

}  // extern "C"
