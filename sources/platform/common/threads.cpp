// Detached worker threads.
#include <system_error>
#include <thread>

#include "platform/files.h"

namespace plat {

// Nothing joins the thread, so argument must stay valid until entry has finished with it.
bool startDetachedThread(void (*entry)(void*), void* argument) {
  if (entry == nullptr) return false;
  try {
    std::thread(entry, argument).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace plat
