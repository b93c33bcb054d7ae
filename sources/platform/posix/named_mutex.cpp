// NamedMutex: a robust, recursive, process-shared pthread mutex in a shared block of the name.
//
// The block has the life of a shared section (it starts zero with its first user, who
// initialises the mutex). As with a Win32 mutex the owner is a thread, the owning thread may wait
// again, a release by another thread fails, and a holder that ends (thread or process) abandons
// it: the next waiter gets it (EOWNERDEAD, made consistent), which counts as held. A release wakes
// a waiter at once (futex), in this process or another.
//
// A Win32 mutex hands itself to a waiting thread on release, so a thread that releases and waits
// again queues behind it. A futex mutex lets the releasing thread take it back before the woken
// waiter runs; to keep the Win32 order, a thread that comes to wait while others are blocked
// first lets one of them take the mutex (at most kCourtesyNs), then competes.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <unordered_map>

#include "errno_map.h"
#include "internal.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace plat {
namespace {

struct SharedMutex {
  pthread_mutex_t mutex;
  std::atomic<std::uint32_t> waiters;       // threads blocked in a lock call
  std::atomic<std::uint32_t> acquisitions;  // counts takes; a futex word
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "shared atomics must be lock-free");

constexpr long kCourtesyNs = 2000000;  // 2 ms

// How deep this thread holds each mutex (to let the owner wait again without courtesy).
thread_local std::unordered_map<const SharedMutex*, int> heldByThisThread;

// Waits until another thread takes the mutex (acquisitions moves) or the courtesy time passes.
void letAWaiterGoFirst(SharedMutex* s) {
  if (s->waiters.load() == 0) return;
  std::uint32_t seen = s->acquisitions.load();
  timespec limit{0, kCourtesyNs};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&s->acquisitions), FUTEX_WAIT, seen, &limit,
          nullptr, 0);
}

void noteTaken(SharedMutex* s) {
  if (heldByThisThread[s]++ == 0) {
    s->acquisitions.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&s->acquisitions), FUTEX_WAKE, 0x7FFFFFFF,
            nullptr, nullptr, 0);
  }
}

void initialise(void* block) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  auto* s = static_cast<SharedMutex*>(block);
  pthread_mutex_init(&s->mutex, &attr);
  new (&s->waiters) std::atomic<std::uint32_t>(0);
  new (&s->acquisitions) std::atomic<std::uint32_t>(0);
  pthread_mutexattr_destroy(&attr);
}

// The result of a lock call: held (also abandoned, then made consistent), busy or failed.
int outcome(pthread_mutex_t* m, int r) {
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(m);  // abandoned by its holder: ours now (WAIT_ABANDONED)
    return 1;
  }
  if (r == 0) return 1;
  if (r == EBUSY || r == ETIMEDOUT) return 0;
  setLastError(r == ENOTRECOVERABLE ? kErrorInvalidHandle : detail::win32FromErrno(r));
  return -1;
}

timespec deadlineAfter(std::uint32_t milliseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += milliseconds / 1000;
  ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

struct NamedMutex::Impl {
  SharedMutex* shared = nullptr;
};

NamedMutex::NamedMutex(const std::string& name) : impl_(new Impl) {
  // "\x01" keeps the blocks of mutexes apart from shared sections of the same name.
  impl_->shared = static_cast<SharedMutex*>(detail::mapSharedBlock(
      "\x01mutex:" + detail::scopedName(name), sizeof(SharedMutex), &initialise));
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::valid() const {
  return impl_->shared != nullptr;
}

bool NamedMutex::wait(std::uint32_t milliseconds) {
  if (!valid()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  SharedMutex* s = impl_->shared;
  pthread_mutex_t* m = &s->mutex;
  const bool owner = heldByThisThread[s] > 0;
  if (!owner && milliseconds != 0 && detail::realClockInForce()) letAWaiterGoFirst(s);
  int r = outcome(m, pthread_mutex_trylock(m));
  if (r == 0 && milliseconds != 0) {
    if (milliseconds == kInfinite || detail::realClockInForce()) {
      s->waiters.fetch_add(1);
      if (milliseconds == kInfinite) {
        r = outcome(m, pthread_mutex_lock(m));
      } else {
        timespec deadline = deadlineAfter(milliseconds);
        r = outcome(m, pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline));
      }
      s->waiters.fetch_sub(1);
    } else {
      // A test clock: look again after steps slept through it, so long limits pass at once.
      Clock& c = clock();
      const std::uint32_t start = c.tickCount();
      std::uint32_t step = 1;
      for (;;) {
        std::uint32_t elapsed = c.tickCount() - start;
        if (elapsed >= milliseconds) break;
        c.sleep(std::min(step, milliseconds - elapsed));
        step = std::min<std::uint32_t>(step * 2, 8);
        r = outcome(m, pthread_mutex_trylock(m));
        if (r != 0) break;
      }
    }
  }
  if (r == 0) setLastError(kErrorTimeout);
  if (r > 0) noteTaken(s);
  return r > 0;
}

bool NamedMutex::release() {
  if (!valid()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  SharedMutex* s = impl_->shared;
  int r = pthread_mutex_unlock(&s->mutex);
  if (r != 0) {
    setLastError(r == EPERM ? kErrorNotOwner : detail::win32FromErrno(r));
    return false;
  }
  auto it = heldByThisThread.find(s);
  if (it != heldByThisThread.end() && --it->second <= 0) heldByThisThread.erase(it);
  return true;
}

}  // namespace plat
