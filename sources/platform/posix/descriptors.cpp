// Open descriptors on POSIX: /proc/self/fd, and RLIMIT_NOFILE.
#include "platform/descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

namespace plat {

// Counts descriptors by listing the process's own directory under /proc, and lifts the soft
// descriptor limit towards a wanted number while leaving the hard limit as it is.
std::int64_t openDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  std::int64_t count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

bool raiseOpenFileLimit(std::uint32_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    // With a hard limit of 4096 and 10000 wanted, the soft limit still rises to 4096, and the
    // final check then returns false.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}

}  // namespace plat
