// The per-user directory of lock files: /tmp/zelk-<uid>, created private to the user.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errno_map.h"
#include "internal.h"
#include "platform/last_error.h"

namespace plat {
namespace detail {

std::string runtimeDirectory() {
  std::string dir = "/tmp/zelk-" + std::to_string(static_cast<unsigned long>(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    setLastErrorFromErrno();
    return std::string();
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    setLastError(kErrorAccessDenied);  // someone else's directory under our name: refuse it
    return std::string();
  }
  return dir;
}

}  // namespace detail
}  // namespace plat
