// CriticalSection: a recursive in-process lock.
#include <mutex>

#include "platform/sync.h"

namespace plat {

// Enter and leave lock and unlock one recursive mutex, so a thread must leave as many times as it
// entered.
struct CriticalSection::Impl {
  std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : impl_(new Impl) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() {
  impl_->mutex.lock();
}
void CriticalSection::leave() {
  impl_->mutex.unlock();
}

}  // namespace plat
