// The diagnostic log shared by every process that uses the library: one text file (OrvanErr.txt
// by default) whose path lives in the shared section, written under the named mutex
// "OrvanDriverErrMutex", plus the debugger output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvan {

// Levels of LogDiagnostic.
constexpr std::int32_t kLogBanner = 0;  // written whatever the mode (session banner only)
constexpr std::int32_t kLogErrors = 1;  // errors and warnings
constexpr std::int32_t kLogDebug = 2;   // debug messages

// Size of the message buffer: a formatted message keeps at most kLogMessageSize - 1 characters
// (a longer one is cut there).
constexpr std::size_t kLogMessageSize = 496;
// Size of the line buffer: date, " : ", message and the newline.
constexpr std::size_t kLogLineSize = 560;
// How long the log and its settings are waited for.
constexpr std::uint32_t kLogMutexWaitMs = 60000;

extern const char kLogMutexName[];        // "OrvanDriverErrMutex"
extern const char kDefaultLogFileName[];  // "OrvanErr.txt"
extern const char kSessionBanner[];

#if defined(__GNUC__)
#define ORVAN_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define ORVAN_PRINTF_FORMAT(f, a)
#endif

// Writes one line "<ctime date> : <message>" to the log file when the process's diagnostic mode
// is at least level, and to the debugger output. level: kLogErrors or kLogDebug (kLogBanner only
// for the session banner).
void LogDiagnostic(std::int32_t level, const char* format, ...) ORVAN_PRINTF_FORMAT(2, 3);

// Takes the named log mutex (created on first use), waiting at most kLogMutexWaitMs on the
// process clock. False when it was not obtained: the caller must then not touch the log file or
// the shared log settings.
bool LockDiagnosticLog();
// ReleaseMutex shaped: true when the mutex was held and is now released.
bool UnlockDiagnosticLog();

// The process's diagnostic mode (0 after loading; only raised).
std::int32_t DiagnosticMode();

// Process attach: mode 0; in the first process, the default log path in the current directory
// and, when that file already exists, the session banner.
void SetUpDiagnosticLog();
// Process detach: closes the log mutex when it was created.
void CloseDiagnosticLogMutex();

}  // namespace orvan
