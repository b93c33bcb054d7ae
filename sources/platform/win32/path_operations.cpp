// Directory checks, atomic replacement, the drive root and the environment (Win32 pass-through).
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "internal.h"
#include "platform/files.h"

namespace plat {

// Queries directories, the current drive and environment variables, and moves a finished file over
// its target.
bool directoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool replaceFile(const std::string& source, const std::string& target) {
  if (detail::fileFaultInjected(FileOperation::kReplace)) return false;
  // Replaces an existing target and returns only once the move is on disk. Copying is not allowed,
  // so a source on another volume fails.
  return MoveFileExA(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string currentDriveRoot() {
  char path[MAX_PATH + 1];
  // A lone backslash resolves to the root of the current drive, such as C:\.
  const DWORD n = GetFullPathNameA("\\", MAX_PATH, path, nullptr);
  if (n == 0 || n >= MAX_PATH) return "\\";
  return std::string(path, n);
}

bool environmentVariable(const std::string& name, std::string* value) {
  const DWORD n = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (n == 0) return false;  // not set (a set, empty variable gives 1: its terminator)
  std::vector<char> buffer(n + 1);
  const DWORD got = GetEnvironmentVariableA(name.c_str(), buffer.data(), n + 1);
  // If the variable grew past the buffer between the two calls, got is the size needed, which is
  // above n.
  if (got == 0 || got > n) return false;
  value->assign(buffer.data(), got);
  return true;
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  // The run-time's copy (std::getenv) and the process's.
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace plat
