// Shared sections: a named POSIX shared-memory object per user, mapped once per process.
//
// A Win32 section lives while some process maps it and starts all zero. The same life is kept
// here with two lock files: every process that maps the section holds a shared flock on
// "<name>.users" for as long as it lives; a process that can take that lock exclusively is the
// only user, so it zeroes the object before mapping it. "<name>.guard" serialises the check.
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
};

std::mutex& mappingsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, Mapping>& mappings() {
  static auto* m = new std::map<std::string, Mapping>;
  return *m;
}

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

void* mapLocked(const std::string& name, std::size_t size) {
  std::string dir = detail::runtimeDirectory();
  if (dir.empty()) return nullptr;
  std::string base = detail::safeName(name);
  Fd guard, users, shm;
  guard.fd = open((dir + "/shm-" + base + ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  users.fd = open((dir + "/shm-" + base + ".users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard.fd < 0 || users.fd < 0 || flock(guard.fd, LOCK_EX) != 0) {
    detail::setLastErrorFromErrno();
    return nullptr;
  }
  bool alone = flock(users.fd, LOCK_EX | LOCK_NB) == 0;
  std::string shmName =
      "/zelk-" + std::to_string(static_cast<unsigned long>(getuid())) + "-" + base;
  shm.fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT, 0600);
  if (shm.fd < 0) {
    detail::setLastErrorFromErrno();
    return nullptr;
  }
  struct stat st {};
  if (fstat(shm.fd, &st) != 0) {
    detail::setLastErrorFromErrno();
    return nullptr;
  }
  // The only user starts from zero; later users keep the content (and grow a smaller object).
  if ((alone && ftruncate(shm.fd, 0) != 0) ||
      ((alone || static_cast<std::size_t>(st.st_size) < size) &&
       ftruncate(shm.fd, static_cast<off_t>(size)) != 0)) {
    detail::setLastErrorFromErrno();
    return nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0);
  if (address == MAP_FAILED) {
    detail::setLastErrorFromErrno();
    return nullptr;
  }
  if (flock(users.fd, LOCK_SH) != 0) {  // from exclusive to shared, still under the guard
    detail::setLastErrorFromErrno();
    munmap(address, size);
    return nullptr;
  }
  users.release();  // kept open (and locked) for the life of the process
  flock(guard.fd, LOCK_UN);
  return address;
}

}  // namespace

void* mapSharedSection(const std::string& name, std::size_t size) {
  if (name.empty() || size == 0) {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mappingsMutex());
  auto it = mappings().find(name);
  if (it != mappings().end()) {
    if (it->second.size < size) {
      setLastError(kErrorInvalidParameter);
      return nullptr;
    }
    return it->second.address;
  }
  void* address = mapLocked(name, size);
  if (address != nullptr) mappings()[name] = Mapping{address, size};
  return address;
}

}  // namespace plat
