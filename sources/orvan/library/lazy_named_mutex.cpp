// The named mutexes of the library, created at their first use.
#include "library/lazy_named_mutex.h"

namespace orvan {

bool LazyNamedMutex::wait(std::uint32_t milliseconds) {
  plat::NamedMutex* mutex = nullptr;
  {
    std::lock_guard<std::mutex> guard(creation_);
    if (mutex_ != nullptr && !mutex_->valid()) {
      delete mutex_;  // a failed creation is tried again at the next use
      mutex_ = nullptr;
    }
    if (mutex_ == nullptr) mutex_ = new plat::NamedMutex(name_);
    mutex = mutex_;
  }
  return mutex->wait(milliseconds);
}

bool LazyNamedMutex::release() {
  std::lock_guard<std::mutex> guard(creation_);
  return mutex_ != nullptr && mutex_->release();
}

void LazyNamedMutex::close() {
  std::lock_guard<std::mutex> guard(creation_);
  delete mutex_;
  mutex_ = nullptr;
}

}  // namespace orvan
