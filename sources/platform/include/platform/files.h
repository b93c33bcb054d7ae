// Directories, module and temporary file names, and file helpers.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The platform's path separator ('\\' on Windows, '/' elsewhere).
char pathSeparator();
// GetCurrentDirectoryA shaped, without a trailing separator (except for a root).
std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);
// The "Windows directory" (GetWindowsDirectoryA): $WINDIR on POSIX, else the current directory.
std::string windowsDirectory();
// GetTempFileNameA shaped: a new, unique, created empty file in dir whose name starts with
// prefix; empty on failure.
std::string tempFileName(const std::string& dir, const std::string& prefix);
// The system's temporary directory (GetTempPathA shaped), with a trailing separator.
std::string tempDirectory();
bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Process id (for unique names in tests and logs).
std::uint32_t processId();
// Thread start helper for the rare places that need a detached worker (Orvan's async download).
// Returns false if the thread could not be started.
bool startDetachedThread(void (*entry)(void*), void* argument);

}  // namespace plat
