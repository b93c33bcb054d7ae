// The timestamp file of incremental history downloads: per RTU (station, rtuByte) and table, the
// time of the newest record downloaded. Shared by every process; each operation holds the
// "OrvanDriverFileMutex" lock while it touches the file or its name.
#pragma once

#include <cstdint>
#include <string>

#include "library/status.h"

namespace orvan {

// Process attach: gives the timestamp file its default name in the current directory.
void SetUpTimestampFile();
// OrvanSetTimeStampFilenameA: takes path (1 to 259 characters) as the file's name. The setter
// reports a failure by its result alone: the caller's last error is never changed.
bool SetTimestampFileName(const char* path);
// Process detach: closes the handle of the timestamp-file mutex when it was created.
void CloseTimestampFileMutex();

extern const char kTimestampMutexName[];        // "OrvanDriverFileMutex"
extern const char kDefaultTimestampFileName[];  // "TimeStmp.dat"
// How long the timestamp file and its name are waited for.
constexpr std::uint32_t kTimestampMutexWaitMs = 60000;

// Takes the named timestamp-file mutex (created on first use; threads that race to create it end
// with the same named mutex), waiting at most kTimestampMutexWaitMs on the process clock. False
// when it was not obtained: the caller must then not touch the file or its name.
bool LockTimestampFile();
// ReleaseMutex shaped: true when the mutex was held and is now released.
bool UnlockTimestampFile();
// The process's timestamp file name; the caller holds the lock.
std::string TimestampFileName();

// Fills values[0..n-1] with the resume times of tables first..first+n-1 as far as the file's
// width allows; *filled receives the number of values set. kOk, or the error when the file exists
// but its header cannot be read or the lock cannot be had (the system error the failing call left,
// SystemStatus) or an argument is refused (ORVAN_E_INVALID_ARGUMENT). Neither function sets the
// thread's last error itself.
Status ReadTimestamps(std::uint32_t station, std::uint32_t rtuByte, std::int32_t firstTable,
                      std::int32_t n, std::uint32_t* values, std::int32_t* filled);
// Stores the resume times of tables first..first+k-1, creating the file, the RTU's key or a wider
// layout as needed. kOk, or the error as for ReadTimestamps.
Status WriteTimestamps(std::uint32_t station, std::uint32_t rtuByte, std::int32_t firstTable,
                       std::int32_t k, const std::uint32_t* values);

}  // namespace orvan
