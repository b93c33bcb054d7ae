// Installing and uninstalling a lent channel.
#include "transport/alternate_comm.h"

#include <cstddef>
#include <cstring>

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

// The copy has meaning only while installed is true.
struct InstalledSet {
  bool installed;
  AlternateCommApiSet copy;
};

InstalledSet g_installed = {};

}  // namespace

// The pointer leads to the shared copy, not a snapshot: a later install or uninstall changes what
// it shows.
const AlternateCommApiSet* InstalledAlternateCommApiSet() {
  return g_installed.installed ? &g_installed.copy : nullptr;
}

bool AlternateCommApiSetInstalled() {
  return g_installed.installed;
}

void UninstallAlternateCommApiSet() {
  std::memset(&g_installed.copy, 0, sizeof g_installed.copy);
  g_installed.installed = false;
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanSetAlternateCommAPISet(const AlternateCommApiSet* set) {
  if (set == nullptr) {
    orvan::UninstallAlternateCommApiSet();
    return 1;
  }
  // Only the lowest byte of the size is examined.
  if ((set->dwSize & 0xFFu) < orvan::kAlternateCommApiSetSize) {
    // Nothing has been changed yet, so a set installed earlier stays in use.
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  orvan::g_installed.installed = true;
  std::memset(&orvan::g_installed.copy, 0, sizeof orvan::g_installed.copy);
  // The record is copied, so the caller need not keep it, though the functions it points to must
  // stay callable. A larger dwSize does not make the copy longer.
  std::memcpy(&orvan::g_installed.copy, set, orvan::kAlternateCommApiSetSize);
  return 1;
}
