// NamedMutex: a lock file held with flock(), plus an owner record for the threads of this
// process. The kernel drops the flock when the holder dies, which stands for WAIT_ABANDONED.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "errno_map.h"
#include "internal.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace plat {

struct NamedMutex::Impl {
  int fd = -1;
  std::mutex mutex;
  std::thread::id owner;
  int depth = 0;

  // One attempt: 1 held, 0 busy, -1 failure.
  int tryTake() {
    std::lock_guard<std::mutex> lock(mutex);
    if (depth > 0) {
      if (owner != std::this_thread::get_id()) return 0;
      ++depth;  // the owning thread may wait again, as with a Win32 mutex
      return 1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return 0;
      detail::setLastErrorFromErrno();
      return -1;
    }
    owner = std::this_thread::get_id();
    depth = 1;
    return 1;
  }
};

NamedMutex::NamedMutex(const std::string& name) : impl_(new Impl) {
  std::string dir = detail::runtimeDirectory();
  if (dir.empty()) return;
  std::string path = dir + "/mutex-" + detail::safeName(name) + ".lock";
  impl_->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (impl_->fd < 0) detail::setLastErrorFromErrno();
}

NamedMutex::~NamedMutex() {
  if (impl_->fd >= 0) close(impl_->fd);  // also drops a lock still held
}

bool NamedMutex::valid() const {
  return impl_->fd >= 0;
}

bool NamedMutex::wait(std::uint32_t milliseconds) {
  if (!valid()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  Clock& c = clock();
  const std::uint32_t start = c.tickCount();
  std::uint32_t step = 1;
  for (;;) {
    int r = impl_->tryTake();
    if (r != 0) return r > 0;
    std::uint32_t elapsed = c.tickCount() - start;
    if (milliseconds != kInfinite && elapsed >= milliseconds) {
      setLastError(kErrorTimeout);
      return false;
    }
    std::uint32_t pause = step;
    if (milliseconds != kInfinite) pause = std::min(pause, milliseconds - elapsed);
    c.sleep(pause);
    step = std::min<std::uint32_t>(step * 2, 8);
  }
}

bool NamedMutex::release() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!valid()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  if (impl_->depth == 0 || impl_->owner != std::this_thread::get_id()) {
    setLastError(kErrorNotOwner);
    return false;
  }
  if (--impl_->depth == 0) {
    impl_->owner = std::thread::id();
    flock(impl_->fd, LOCK_UN);
  }
  return true;
}

}  // namespace plat
