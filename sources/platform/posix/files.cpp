// Directories, temporary file names and file helpers on POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "errno_map.h"
#include "platform/clock.h"
#include "platform/last_error.h"

namespace plat {

// Wraps the POSIX calls for directories, temporary names and simple file operations, reporting
// failed system calls through the thread's last-error value and an empty or false result.
// Directory lookups prefer an environment variable and fall back to a default when it is unset or
// empty.
char pathSeparator() {
  return '/';
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // Only ERANGE means the buffer was too small. It doubles from 4096 bytes, and the last attempt
    // is made with 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      detail::setLastErrorFromErrno();
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool setCurrentDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  return true;
}

std::string windowsDirectory() {
  const char* dir = std::getenv("WINDIR");
  if (dir != nullptr && dir[0] != '\0') {
    std::string s = dir;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return currentDirectory();
}

// GetTempFileNameA's form: the first three characters of the prefix, four hexadecimal digits
// and ".TMP"; the file is created empty and is new.
std::string tempFileName(const std::string& dir, const std::string& prefix) {
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/') base += '/';
  base += prefix.substr(0, 3);
  // Process id and tick count spread the starting points, so processes running together seldom
  // begin at the same name.
  std::uint32_t seed = static_cast<std::uint32_t>(getpid()) * 2654435761u ^ tickCount();
  for (std::uint32_t i = 0; i < 0x10000; ++i) {
    // The mask wraps the search round: after 0xFFFF comes 0, which is skipped, then 1, so each
    // nonzero value is tried once.
    std::uint32_t unique = (seed + i) & 0xFFFF;
    if (unique == 0) continue;
    char tail[16];
    std::snprintf(tail, sizeof tail, "%X.TMP", static_cast<unsigned>(unique));
    std::string path = base + tail;
    // O_EXCL makes the check and the creation one atomic step, so a file that already exists is
    // never returned as new.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing or unwritable directory would fail for
    // every number.
    if (errno != EEXIST) {
      detail::setLastErrorFromErrno();
      return std::string();
    }
  }
  setLastError(kErrorFileExists);
  return std::string();
}

bool processRunning(std::uint32_t pid) {
  if (pid == 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<std::string> directoryFileNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) names.emplace_back(entry->d_name);
  closedir(d);
  return names;
}

bool createNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  close(fd);
  return true;
}

std::string linkTarget(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(4096);
    const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return current;
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = next;
  }
  return current;
}

bool copyFileMode(const std::string& model, const std::string& target) {
  struct stat st {};
  if (stat(model.c_str(), &st) != 0) return errno == ENOENT;
  if (chmod(target.c_str(), st.st_mode & 07777) == 0) return true;
  detail::setLastErrorFromErrno();
  return false;
}

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  std::string s = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
  if (s.back() != '/') s += '/';
  return s;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // True for directories too, and false whenever stat() fails, whatever the reason; the last error
  // stays untouched.
  return stat(path.c_str(), &st) == 0;
}

bool deleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  return true;
}

std::uint32_t processId() {
  return static_cast<std::uint32_t>(getpid());
}

}  // namespace plat
