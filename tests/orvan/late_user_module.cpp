// orvan_late_user: a module that keeps a thread of its own inside the built library until the
// process ends. orvan_exit_helper loads it after the library, so the dynamic loader runs its
// destructor after the library's: the thread then uses the library once more, as an asynchronous
// history download does when its program calls exit(). A wrong result ends the process with
// status 3; a crash ends it with its signal.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "orvan.h"
#include "platform/dynlib.h"

namespace {

using SetOverlappedFn = OrvanBool(ORVAN_API*)(ComHandle);
using SetFilenameFn = OrvanBool(ORVAN_API*)(const char*);
using SetModeFn = OrvanBool(ORVAN_API*)(int32_t);

struct LateUser {
  SetOverlappedFn setOverlapped = nullptr;
  SetOverlappedFn closeOverlapped = nullptr;
  SetFilenameFn setFilename = nullptr;
  SetModeFn setMode = nullptr;
  std::string logPath;
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  bool started = false;
  std::thread thread;
};

LateUser* g_user = nullptr;

// Registers and removes an overlapped handle (the table's lock), sets the log path and raises the
// mode (the log mutex; the mode line is written to the file).
bool UseTheLibrary(LateUser& u) {
  if (u.setOverlapped(0x7A7A) != 1) return false;
  if (u.closeOverlapped(0x7A7A) != 1) return false;
  if (u.setFilename(u.logPath.c_str()) != 1) return false;
  return u.setMode(2) == 1;
}

void Run(LateUser* u) {
  const bool first = UseTheLibrary(*u);
  std::unique_lock<std::mutex> lock(u->mutex);
  u->started = true;
  u->changed.notify_all();
  u->changed.wait(lock, [u] { return u->go; });
  lock.unlock();
  if (!first || !UseTheLibrary(*u)) std::_Exit(3);
}

__attribute__((destructor)) void AfterTheLibrary() {
  if (g_user == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_user->mutex);
    g_user->go = true;
  }
  g_user->changed.notify_all();
  g_user->thread.join();
}

}  // namespace

// Starts the thread on the loaded library; false when an export is missing.
extern "C" __attribute__((visibility("default"))) bool LateUserStart(plat::Module library,
                                                                     const char* logPath) {
  auto* u = new LateUser;  // lives until the process ends
  u->setOverlapped =
      reinterpret_cast<SetOverlappedFn>(plat::getProcAddress(library, "OrvanSetOverlappedFile"));
  u->closeOverlapped =
      reinterpret_cast<SetOverlappedFn>(plat::getProcAddress(library, "OrvanCloseOverlappedFile"));
  u->setFilename =
      reinterpret_cast<SetFilenameFn>(plat::getProcAddress(library, "OrvanSetDiagnosticFilename"));
  u->setMode = reinterpret_cast<SetModeFn>(plat::getProcAddress(library, "OrvanSetDiagnosticMode"));
  if (!u->setOverlapped || !u->closeOverlapped || !u->setFilename || !u->setMode) return false;
  u->logPath = logPath;
  u->thread = std::thread(Run, u);
  std::unique_lock<std::mutex> lock(u->mutex);
  u->changed.wait(lock, [u] { return u->started; });
  g_user = u;
  return true;
}
