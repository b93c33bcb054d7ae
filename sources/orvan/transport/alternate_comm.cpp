// Installing and uninstalling a lent channel.
#include "transport/alternate_comm.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/last_error.h"

namespace orvan {
namespace {

// The record's layout is fixed for callers: a 32-bit size and four stdcall function pointers.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(AlternateCommApiSet) == 20, "AlternateCommApiSet is 20 bytes on i686");
// On 32-bit builds the pointers follow the 4-byte size without a gap: 4 + 4 * 4 = 20.
static_assert(offsetof(AlternateCommApiSet, pfnReadFile) == 4, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnWriteFile) == 8, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnPurgeComm) == 12, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnGetCommModemStatus) == 16,
              "AlternateCommApiSet layout");
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
// On 64-bit builds the size is padded to 8 bytes to align the pointers: 8 + 4 * 8 = 40.
static_assert(sizeof(AlternateCommApiSet) == 40, "AlternateCommApiSet is 40 bytes on 64-bit");
static_assert(offsetof(AlternateCommApiSet, pfnReadFile) == 8, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnWriteFile) == 16, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnPurgeComm) == 24, "AlternateCommApiSet layout");
static_assert(offsetof(AlternateCommApiSet, pfnGetCommModemStatus) == 32,
              "AlternateCommApiSet layout");
#endif

// The installed set, published whole: every field is an atomic value and `sequence` is odd
// while an install writes them (installs are serialised by g_installMutex). A reader copies the
// fields between two equal even readings of `sequence`, so it gets the old set or the new one,
// never a mix or a half-written one, and takes no lock (it only waits while an install is
// writing, a few stores). Every access is sequentially consistent, which orders the fields
// between the readings of `sequence` without fences.
struct PublishedSet {
  std::atomic<std::uint32_t> sequence{0};
  std::atomic<bool> installed{false};
  std::atomic<std::uint32_t> size{0};
  std::atomic<OrvanReadFileFn> read{nullptr};
  std::atomic<OrvanWriteFileFn> write{nullptr};
  std::atomic<OrvanPurgeCommFn> purge{nullptr};
  std::atomic<OrvanGetCommModemStatusFn> status{nullptr};
};

PublishedSet g_set;
std::mutex g_installMutex;

// Writes the fields under an odd sequence number; `copy` null uninstalls.
void Publish(const AlternateCommApiSet* copy) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  const std::uint32_t s = g_set.sequence.load(std::memory_order_relaxed);
  g_set.sequence.store(s + 1);
  g_set.installed.store(copy != nullptr);
  g_set.size.store(copy != nullptr ? copy->dwSize : 0);
  g_set.read.store(copy != nullptr ? copy->pfnReadFile : nullptr);
  g_set.write.store(copy != nullptr ? copy->pfnWriteFile : nullptr);
  g_set.purge.store(copy != nullptr ? copy->pfnPurgeComm : nullptr);
  g_set.status.store(copy != nullptr ? copy->pfnGetCommModemStatus : nullptr);
  g_set.sequence.store(s + 2);
}

}  // namespace

bool InstalledAlternateCommApiSet(AlternateCommApiSet* out) {
  for (;;) {
    const std::uint32_t before = g_set.sequence.load();
    if ((before & 1u) != 0) {
      std::this_thread::yield();
      continue;
    }
    AlternateCommApiSet copy;
    std::memset(&copy, 0, sizeof copy);
    const bool installed = g_set.installed.load();
    copy.dwSize = g_set.size.load();
    copy.pfnReadFile = g_set.read.load();
    copy.pfnWriteFile = g_set.write.load();
    copy.pfnPurgeComm = g_set.purge.load();
    copy.pfnGetCommModemStatus = g_set.status.load();
    if (g_set.sequence.load() != before) continue;
    if (installed && out != nullptr) *out = copy;
    return installed;
  }
}

bool AlternateCommApiSetInstalled() {
  return InstalledAlternateCommApiSet(nullptr);
}

void UninstallAlternateCommApiSet() {
  Publish(nullptr);
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanSetAlternateCommAPISet(const AlternateCommApiSet* set) {
  if (set == nullptr) {
    orvan::UninstallAlternateCommApiSet();
    return 1;
  }
  // Only the lowest byte of the size is examined.
  if ((set->dwSize & 0xFFu) < orvan::kAlternateCommApiSetSize) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  AlternateCommApiSet copy;
  std::memset(&copy, 0, sizeof copy);
  std::memcpy(&copy, set, orvan::kAlternateCommApiSetSize);
  orvan::Publish(&copy);
  return 1;
}
