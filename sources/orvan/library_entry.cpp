// The library's entry point: the load and unload sequences run when a process loads or unloads
// the library. Windows calls DllMain; on other systems the shared library's constructor and
// destructor (run by the dynamic loader at load / unload, and at exit) stand for process attach
// and process detach. Thread attach and detach do nothing. The destructor cannot tell exit() from
// an unload and exit() leaves the other threads running: it keeps the locks alive (a lock and
// two mutex handles left behind by an unload in the middle of a program).
#include "library_state.h"
#include "platform/dynlib.h"

#if defined(_WIN32)

namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  if (reason == kProcessAttach) orvan::ProcessAttach(instance);
  if (reason == kProcessDetach) {
    orvan::ProcessDetach();
    // reserved is null for an unload by FreeLibrary: no thread may be in the library any more.
    // At process end the locks are left to the system.
    if (reserved == nullptr) orvan::ReleaseProcessLocks();
  }
  return 1;
}

#else

namespace {

__attribute__((constructor)) void LibraryLoaded() {
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&LibraryLoaded)));
}

__attribute__((destructor)) void LibraryUnloaded() {
  orvan::ProcessDetach();
}

}  // namespace

#endif
