// Shared sections: a named POSIX shared-memory object per user, mapped once per process.
//
// A Win32 section lives while some process maps it and starts all zero. The same life is kept
// here with lock files in the runtime directory: every process that maps a section holds a
// shared flock on "shm-<name>.users" for as long as it lives; a process that can take that lock
// exclusively is the only user, so it zeroes the object before mapping it. At a normal exit the
// last user removes the object and its users file. "shm.guard" serialises these steps for every
// section of the user.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "errno_map.h"
#include "internal.h"
#include "platform/last_error.h"

namespace plat {
namespace {

struct Mapping {
  void* address;
  std::size_t size;
  int usersFd;  // holds the shared lock for the life of the process
  std::string usersPath, shmName;
};

// Holds an open descriptor and closes it unless released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// The guard of every section's check, held while it lives.
class Guard {
 public:
  explicit Guard(const std::string& dir) {
    fd_.fd = open((dir + "/shm.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_.fd >= 0 && flock(fd_.fd, LOCK_EX) == 0;
  }
  ~Guard() {
    if (held_) flock(fd_.fd, LOCK_UN);
  }
  bool held() const { return held_; }

 private:
  Fd fd_;
  bool held_ = false;
};

class Sections {
 public:
  ~Sections() {
    // Normal end of the process: the last user of a section removes it (a crashed process
    // leaves it, and the next first user starts it from zero again).
    std::lock_guard<std::mutex> lock(mutex_);
    std::string dir = detail::runtimeDirectory();
    if (dir.empty() || mappings_.empty()) return;
    Guard guard(dir);
    if (!guard.held()) return;
    for (auto& entry : mappings_) {
      Mapping& m = entry.second;
      if (flock(m.usersFd, LOCK_EX | LOCK_NB) == 0) {
        shm_unlink(m.shmName.c_str());
        unlink(m.usersPath.c_str());
      }
      close(m.usersFd);
    }
  }

  void* map(const std::string& name, std::size_t size, void (*initialise)(void*)) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mappings_.find(name);
    if (it != mappings_.end()) {
      if (it->second.size < size) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
      }
      return it->second.address;
    }
    Mapping m{};
    if (!create(name, size, initialise, &m)) return nullptr;
    mappings_[name] = m;
    return m.address;
  }

 private:
  static bool create(const std::string& name, std::size_t size, void (*initialise)(void*),
                     Mapping* out) {
    std::string dir = detail::runtimeDirectory();
    if (dir.empty()) return false;
    std::string base = detail::safeName(name);
    Guard guard(dir);
    Fd users, shm;
    std::string usersPath = dir + "/shm-" + base + ".users";
    users.fd = open(usersPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (!guard.held() || users.fd < 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    bool alone = flock(users.fd, LOCK_EX | LOCK_NB) == 0;
    std::string shmName =
        "/zelk-" + std::to_string(static_cast<unsigned long>(getuid())) + "-" + base;
    shm.fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT, 0600);
    struct stat st {};
    if (shm.fd < 0 || fstat(shm.fd, &st) != 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    // The only user starts from zero; later users keep the content (and grow a smaller object).
    if ((alone && ftruncate(shm.fd, 0) != 0) ||
        ((alone || static_cast<std::size_t>(st.st_size) < size) &&
         ftruncate(shm.fd, static_cast<off_t>(size)) != 0)) {
      detail::setLastErrorFromErrno();
      return false;
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0);
    if (address == MAP_FAILED) {
      detail::setLastErrorFromErrno();
      return false;
    }
    if (alone && initialise != nullptr) initialise(address);
    if (flock(users.fd, LOCK_SH) != 0) {  // from exclusive to shared, still under the guard
      detail::setLastErrorFromErrno();
      munmap(address, size);
      return false;
    }
    *out = Mapping{address, size, users.release(), usersPath, shmName};
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, Mapping> mappings_;
};

Sections& sections() {
  static Sections instance;  // its destructor runs at the normal end of the process
  return instance;
}

}  // namespace

void* mapSharedSection(const std::string& name, std::size_t size) {
  if (name.empty() || size == 0) {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return sections().map(detail::scopedName(name), size, nullptr);
}

namespace detail {

void* mapSharedBlock(const std::string& key, std::size_t size, void (*initialise)(void*)) {
  return sections().map(key, size, initialise);
}

}  // namespace detail

}  // namespace plat
