// Directory checks, atomic replacement, the drive root and the environment on POSIX.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "errno_map.h"
#include "internal.h"
#include "platform/files.h"

namespace plat {

// Answers directory and environment queries and replaces files by renaming.
bool directoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool replaceFile(const std::string& source, const std::string& target) {
  // An injected fault returns before the rename, so both files stay as they were.
  if (detail::fileFaultInjected(FileOperation::kReplace)) return false;
  // rename() replaces an existing target in one step, but fails with EXDEV across file systems.
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  return true;
}

std::string currentDriveRoot() {
  return "/";
}

bool environmentVariable(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  // An unset variable leaves *value unchanged; one set to empty succeeds.
  if (found == nullptr) return false;
  *value = found;
  return true;
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace plat
