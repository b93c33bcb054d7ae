// The diagnostic log: LogDiagnostic, its settings and their exports.
//
// Line format: "<ctime date without its newline> : <message>\n". The file is opened, the line
// written at its end in one write, and the file closed again for every line, under the named
// mutex, so the processes that share it write whole lines in turn. Lines are written as a Windows
// text-mode file writes them: every "\n" becomes "\r\n", on every platform, so the file is the same
// wherever it was written.
#include "library/diagnostic_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/lazy_named_mutex.h"
#include "library/shared_section.h"
#include "library/status.h"
#include "orvan.h"
#include "platform/binary_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/ui.h"

namespace orvan {

const char kLogMutexName[] = "OrvanDriverErrMutex";
const char kDefaultLogFileName[] = "OrvanErr.txt";
const char kSessionBanner[] = "---------------- New Orvan Session -------------------------";

namespace {

const char kDebugModeBanner[] = "---   Orvan Diagnostic Mode = 'Show Debug Messages' ---";
const char kErrorsModeBanner[] = "---   Orvan Diagnostic Mode = 'Show Errors & Warnings' ---";

std::atomic<std::int32_t> g_mode{0};

// The log's named mutex (closed at process detach).
LazyNamedMutex& LogMutex() {
  static LazyNamedMutex mutex(kLogMutexName);
  return mutex;
}

// The log path as found in the shared section (bounded, whatever the section holds).
std::string LogFilePath() {
  const char* name = SharedSection().DiagnosticFilename;
  std::size_t length = 0;
  while (length < kMaxPath - 1 && name[length] != '\0') ++length;
  return std::string(name, length);
}

// What a text-mode file turns the line into: "\n" becomes "\r\n".
std::string TextModeBytes(const char* line) {
  std::string bytes;
  for (const char* c = line; *c != '\0'; ++c) {
    if (*c == '\n') bytes += '\r';
    bytes += *c;
  }
  return bytes;
}

// Appends the line to the log file in one write; a file that cannot be opened is skipped
// silently.
void AppendToLogFile(const char* line) {
  const std::string path = LogFilePath();
  if (path.empty()) return;
  plat::BinaryFile file;
  if (!file.open(path, plat::FileMode::kUpdate) &&
      (plat::fileExists(path) || !file.open(path, plat::FileMode::kCreate))) {
    return;
  }
  std::uint64_t size = 0;
  if (!file.size(&size)) return;
  const std::string bytes = TextModeBytes(line);
  file.writeAt(size, bytes.data(), bytes.size());
}

bool FileCanBeRead(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The current directory, a separator unless it ends with one, and "OrvanErr.txt".
std::string DefaultLogFilePath() {
  std::string path = plat::currentDirectory();
  const char separator = plat::pathSeparator();
  if (!path.empty() && path.back() != separator && path.back() != '/') path += separator;
  return path + kDefaultLogFileName;
}

// Stores path as DiagnosticFilename; the caller holds the log mutex. False when the path is
// empty or too long (1..259 characters fit).
bool StoreLogFilePath(const char* path) {
  if (path == nullptr) return false;
  std::size_t length = 0;
  while (length < kMaxPath && path[length] != '\0') ++length;
  if (length == 0 || length >= kMaxPath) return false;
  std::memcpy(SharedSection().DiagnosticFilename, path, length + 1);
  return true;
}

}  // namespace

bool LockDiagnosticLog() {
  return LogMutex().wait(kLogMutexWaitMs);
}

bool UnlockDiagnosticLog() {
  return LogMutex().release();
}

std::int32_t DiagnosticMode() {
  return g_mode.load();
}

void LogDiagnostic(std::int32_t level, const char* format, ...) {
  if (g_mode.load() < level) return;
  // The exports set their error after logging, but a call that succeeds, or fails with the error a
  // platform call left, keeps the caller's last error: writing the line (creating the log mutex,
  // opening the file) must not replace it.
  const std::uint32_t callersError = plat::getLastError();
  char message[kLogMessageSize];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  if (written < 0) message[0] = '\0';

  const std::string date = plat::ctimeText(plat::timeNow());
  char line[kLogLineSize];
  std::snprintf(line, sizeof line, "%s : %s\n", date.c_str(), message);

  // Without the mutex the file is left alone; the line still reaches the debugger output.
  if (LockDiagnosticLog()) {
    AppendToLogFile(line);
    UnlockDiagnosticLog();
  }
  plat::debugOutput(line);
  plat::setLastError(callersError);
}

namespace {

// OrvanSetDiagnosticMode with the log lock taken by the caller; releases it. The mode is only
// raised.
Status SetDiagnosticModeLocked(std::int32_t mode) {
  const bool accepted = mode >= 0 && mode <= kLogDebug && mode >= g_mode.load();
  if (accepted) g_mode.store(mode);
  UnlockDiagnosticLog();
  if (!accepted) return ORVAN_E_INVALID_ARGUMENT;
  if (mode == kLogDebug) LogDiagnostic(mode, "%s", kDebugModeBanner);
  if (mode == kLogErrors) LogDiagnostic(mode, "%s", kErrorsModeBanner);
  return kOk;
}

}  // namespace

void SetUpDiagnosticLog() {
  g_mode.store(0);
  if (!LockDiagnosticLog()) return;
  bool stored = false;
  const std::string path = DefaultLogFilePath();
  if (SharedSection().DiagnosticFilename[0] == '\0') stored = StoreLogFilePath(path.c_str());
  UnlockDiagnosticLog();
  if (stored && FileCanBeRead(path)) LogDiagnostic(kLogBanner, "%s", kSessionBanner);
}

void CloseDiagnosticLogMutex() {
  LogMutex().close();
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanSetDiagnosticFilename(const char* path) {
  if (path == nullptr) return 0;
  std::size_t length = 0;
  while (length < orvan::kMaxPath && path[length] != '\0') ++length;
  if (length == 0 || length >= orvan::kMaxPath) return 0;
  if (!orvan::LockDiagnosticLog()) return 0;
  orvan::StoreLogFilePath(path);
  return orvan::UnlockDiagnosticLog() ? 1 : 0;
}

OrvanBool ORVAN_API OrvanSetDiagnosticMode(int32_t mode) {
  // A lock not obtained fails with the error its wait left (ERROR_TIMEOUT after the time-out).
  if (!orvan::LockDiagnosticLog()) return 0;
  return orvan::FinishCall(orvan::SetDiagnosticModeLocked(mode));
}

}  // extern "C"
