// Directories, module and temporary file names (Win32 pass-through).
#include "platform/files.h"

#include <windows.h>

#include <vector>

namespace plat {

// Wraps the ANSI file calls of Win32. Functions that return a path give an empty string when the
// call fails or the path does not fit the buffer.
char pathSeparator() {
  return '\\';
}

std::string currentDirectory() {
  // Without a buffer the call returns the size with the terminator, and the filling call the
  // length without it: for C:\Temp that is 8, then 7.
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return std::string();
  std::vector<char> buffer(n + 1);
  n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n >= buffer.size()) return std::string();
  return std::string(buffer.data(), n);
}

bool setCurrentDirectory(const std::string& path) {
  return SetCurrentDirectoryA(path.c_str()) != 0;
}

std::string windowsDirectory() {
  char path[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(path, n);
}

std::string tempFileName(const std::string& dir, const std::string& prefix) {
  char path[MAX_PATH + 1];
  // The unique number 0 makes Windows choose a free name and create the file, so the name is taken
  // on return and the caller has a file to delete.
  if (GetTempFileNameA(dir.empty() ? "." : dir.c_str(), prefix.c_str(), 0, path) == 0) {
    return std::string();
  }
  return path;
}

std::string tempDirectory() {
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(MAX_PATH, path);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(path, n);
}

bool fileExists(const std::string& path) {
  // Also true for a directory.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool deleteFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

std::uint32_t processId() {
  return GetCurrentProcessId();
}

}  // namespace plat
