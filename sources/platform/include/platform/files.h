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
bool directoryExists(const std::string& path);
bool deleteFile(const std::string& path);
// Puts source in the place of target in one step (rename(2); Windows: MoveFileExA replacing an
// existing target, written through). A reader sees either the old or the new file, never a part
// of one. Fails when both are not on the same volume (no copy is attempted).
bool replaceFile(const std::string& source, const std::string& target);
// The root directory of the current drive ("C:\\" on Windows, "/" elsewhere).
std::string currentDriveRoot();
// The value of an environment variable; false when it is not set.
bool environmentVariable(const std::string& name, std::string* value);
// Sets an environment variable of the process (read by environmentVariable and by the programs
// it starts); false when it cannot be set.
bool setEnvironmentVariable(const std::string& name, const std::string& value);
// Process id (for unique names in tests and logs).
std::uint32_t processId();
// Thread start helper for the rare places that need a detached worker (Orvan's async download).
// Returns false if the thread could not be started.
bool startDetachedThread(void (*entry)(void*), void* argument);

}  // namespace plat
