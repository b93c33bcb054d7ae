// Directories, module and temporary file names, and file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// A new, unique, created empty file in dir whose name says which process made it: the first
// three letters of prefix, '-', the process id in hexadecimal, '-', a unique hexadecimal number
// and ".TMP" ("Zmb-1A2B-7.TMP"); empty on failure. removeStaleProcessTempFiles finds them again.
std::string processTempFileName(const std::string& dir, const std::string& prefix);
// Deletes the files of dir that processTempFileName made with this prefix for processes that no
// longer run (a writer killed before it could remove its file); the number deleted. Files of a
// running process, this one included, and every other file stay.
int removeStaleProcessTempFiles(const std::string& dir, const std::string& prefix);
// Whether a process with this id runs now (on doubt, such as no right to ask: true).
bool processRunning(std::uint32_t pid);
// The names (no directory) of the entries of dir; empty when it cannot be read.
std::vector<std::string> directoryFileNames(const std::string& dir);
// Creates path as a new empty file; false when it exists or cannot be made.
bool createNewFile(const std::string& path);
// The file path names once its symbolic links are followed (a relative link from the link's own
// directory), at most 40 links deep; path itself when it is no link. Windows: path unchanged.
std::string linkTarget(const std::string& path);
// Gives target the permission bits of model (POSIX chmod); true when done, or when model does
// not exist (nothing to keep). Windows: nothing to do, true.
bool copyFileMode(const std::string& model, const std::string& target);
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
// Sets an environment variable of this process (seen by std::getenv and by the programs it
// starts); false on failure. Objects named through ZELK_IPC_NAMESPACE take its value at their
// first use, so that one is set before any named object is used.
bool setEnvironmentVariable(const std::string& name, const std::string& value);
// Process id (for unique names in tests and logs).
std::uint32_t processId();
// Thread start helper for the rare places that need a detached worker (Orvan's async download).
// Returns false if the thread could not be started.
bool startDetachedThread(void (*entry)(void*), void* argument);

}  // namespace plat
