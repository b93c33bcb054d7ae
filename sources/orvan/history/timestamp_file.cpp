// The timestamp file's name, its lock and the exports that set the name.
#include "history/timestamp_file.h"

#include <cstring>

#include "library/diagnostic_log.h"
#include "library/lazy_named_mutex.h"
#include "library/shared_section.h"
#include "orvan.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace orvan {

const char kTimestampMutexName[] = "OrvanDriverFileMutex";
const char kDefaultTimestampFileName[] = "TimeStmp.dat";

namespace {

char g_fileName[kMaxPath] = "TimeStmp.dat";  // changed only under the named mutex

// The timestamp file's named mutex (closed at process detach).
LazyNamedMutex& FileMutex() {
  static LazyNamedMutex mutex(kTimestampMutexName);
  return mutex;
}

// The length of path when it is a name the setter takes (1 to 259 characters), else 0. Reads
// no further than it needs to refuse it.
std::size_t AcceptedLength(const char* path) {
  if (path == nullptr) return 0;
  std::size_t length = 0;
  while (length < kMaxPath && path[length] != '\0') ++length;
  return length < kMaxPath ? length : 0;
}

// The current directory, a separator unless it ends with one, and "TimeStmp.dat".
std::string DefaultFilePath() {
  std::string path = plat::currentDirectory();
  const char separator = plat::pathSeparator();
  if (!path.empty() && path.back() != separator && path.back() != '/') path += separator;
  return path + kDefaultTimestampFileName;
}

}  // namespace

bool LockTimestampFile() {
  if (FileMutex().wait(kTimestampMutexWaitMs)) return true;
  LogDiagnostic(kLogErrors, "Timestamps file not accessed: %s not obtained within %u ms.",
                kTimestampMutexName, static_cast<unsigned>(kTimestampMutexWaitMs));
  return false;
}

bool UnlockTimestampFile() {
  return FileMutex().release();
}

std::string TimestampFileName() {
  return g_fileName;
}

bool SetTimestampFileName(const char* path) {
  const std::size_t length = AcceptedLength(path);
  if (length == 0) return false;
  const std::uint32_t lastError = plat::getLastError();
  if (!LockTimestampFile()) {
    plat::setLastError(lastError);  // the setter reports its failures by its result alone
    return false;
  }
  std::memcpy(g_fileName, path, length + 1);
  UnlockTimestampFile();
  return true;
}

namespace {

// OrvanSetTimeStampFilenameW: the wide name as an ANSI one of at most 260 bytes with the
// terminator.
bool SetTimestampFileNameWide(const OrvanWChar* path) {
  if (path == nullptr) return false;
  // At most 260 bytes with the terminator: a longer text cannot convert into them.
  std::u16string wide;
  while (wide.size() < kMaxPath && path[wide.size()] != 0) {
    wide += static_cast<char16_t>(path[wide.size()]);
  }
  if (wide.size() >= kMaxPath) return false;
  const std::uint32_t lastError = plat::getLastError();
  std::string ansi;
  const bool converted = plat::wideToAnsi(wide, &ansi) && ansi.size() + 1 <= kMaxPath;
  plat::setLastError(lastError);
  return converted && SetTimestampFileName(ansi.c_str());
}

}  // namespace

void SetUpTimestampFile() {
  if (!LockTimestampFile()) return;  // the name keeps what it holds
  std::strcpy(g_fileName, kDefaultTimestampFileName);
  const std::string path = DefaultFilePath();
  SetTimestampFileName(path.c_str());  // a path too long leaves "TimeStmp.dat"
  UnlockTimestampFile();
}

void CloseTimestampFileMutex() {
  FileMutex().close();
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanSetTimeStampFilenameA(const char* path) {
  return orvan::SetTimestampFileName(path) ? 1 : 0;
}

#if defined(_WIN32)
OrvanBool ORVAN_API OrvanSetTimeStampFilename(const char* path) {
  return orvan::SetTimestampFileName(path) ? 1 : 0;
}
#else
// The same function under its plain name.
OrvanBool OrvanSetTimeStampFilename(const char* path)
    __attribute__((alias("OrvanSetTimeStampFilenameA")));
#endif

OrvanBool ORVAN_API OrvanSetTimeStampFilenameW(const OrvanWChar* path) {
  return orvan::SetTimestampFileNameWide(path) ? 1 : 0;
}

}  // extern "C"
