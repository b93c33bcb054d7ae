// NamedMutex: a lock file held with flock() between processes, plus one owner record per name
// for the threads of this process. The kernel drops the flock when the holding process dies,
// which stands for WAIT_ABANDONED. The lock file goes away with the last object of its name
// that finds it unlocked; whoever then locks the removed file notices and takes the new one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "errno_map.h"
#include "internal.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace plat {
namespace {

// The state of one name in this process, shared by every NamedMutex object of that name: like a
// Win32 mutex, ownership belongs to a thread, whichever object it waits through.
struct NameState {
  std::string path;
  int fd = -1;
  std::mutex mutex;
  std::thread::id owner;
  int depth = 0;

  // The last object of the name in this process removes the lock file when no process holds
  // the lock (a process that opened it before sees that and opens the new file, see tryTake).
  ~NameState() {
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed()) unlink(path.c_str());
    close(fd);  // also drops the lock
  }

  bool open() {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) detail::setLastErrorFromErrno();
    return fd >= 0;
  }

  // The open file is still the one the path names (not removed by its last user meanwhile).
  bool stillNamed() const {
    struct stat mine {
    }, named{};
    return fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 &&
           mine.st_ino == named.st_ino && mine.st_dev == named.st_dev;
  }

  // One attempt: 1 held, 0 busy, -1 failure.
  int tryTake() {
    std::lock_guard<std::mutex> lock(mutex);
    if (depth > 0) {
      if (owner != std::this_thread::get_id()) return 0;
      ++depth;  // the owning thread may wait again, as with a Win32 mutex
      return 1;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return 0;
        detail::setLastErrorFromErrno();
        return -1;
      }
      if (stillNamed()) {
        owner = std::this_thread::get_id();
        depth = 1;
        return 1;
      }
      close(fd);  // locked a removed file: take the one the name has now
      if (!open()) return -1;
    }
    setLastError(kErrorGenFailure);
    return -1;
  }

  bool give() {
    std::lock_guard<std::mutex> lock(mutex);
    if (depth == 0 || owner != std::this_thread::get_id()) {
      setLastError(kErrorNotOwner);
      return false;
    }
    if (--depth == 0) {
      owner = std::thread::id();
      flock(fd, LOCK_UN);
    }
    return true;
  }
};

std::mutex& namesMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, std::weak_ptr<NameState>>& names() {
  static auto* m = new std::map<std::string, std::weak_ptr<NameState>>;
  return *m;
}

std::shared_ptr<NameState> stateOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(namesMutex());
  std::weak_ptr<NameState>& slot = names()[name];
  if (auto existing = slot.lock()) return existing;
  std::string dir = detail::runtimeDirectory();
  if (dir.empty()) return nullptr;
  std::string path = dir + "/mutex-" + detail::safeName(name) + ".lock";
  auto state = std::make_shared<NameState>();
  state->path = path;
  if (!state->open()) return nullptr;
  slot = state;
  return state;
}

}  // namespace

struct NamedMutex::Impl {
  std::shared_ptr<NameState> state;
};

NamedMutex::NamedMutex(const std::string& name) : impl_(new Impl) {
  impl_->state = stateOf(detail::scopedName(name));
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::valid() const {
  return impl_->state != nullptr;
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
    int r = impl_->state->tryTake();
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
  if (!valid()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  return impl_->state->give();
}

}  // namespace plat
