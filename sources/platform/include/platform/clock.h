// One injectable clock for every tick count, sleep and calendar time of the stack.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin, wrapping at 2^32 (GetTickCount shaped).
  virtual std::uint32_t tickCount() = 0;
  // Pause the calling thread (Sleep shaped).
  virtual void sleep(std::uint32_t milliseconds) = 0;
  // Calendar time: seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t now() = 0;
  // Called by a wait for something outside the thread before it asks whether that has happened
  // (see waitOnClock). The real clock does nothing; a test clock lets the peers of the same
  // process finish what they already received, so that its time moves on only when nothing more
  // can happen without it.
  virtual void settle() {}
};

// The clock in force for the whole process: the real one unless a test installed another.
Clock& clock();
// Install a clock (nullptr restores the real one). The caller keeps ownership.
void setClock(Clock* replacement);

// Shorthands through clock().
inline std::uint32_t tickCount() {
  return clock().tickCount();
}
inline void sleepMs(std::uint32_t ms) {
  clock().sleep(ms);
}
inline std::int64_t timeNow() {
  return clock().now();
}

// Local and UTC breakdowns and their inverse, through the process's time-zone data (TZ on POSIX,
// the system's zone on Windows). Return false when the time cannot be represented.
bool localTime(std::int64_t t, std::tm* out);
bool utcTime(std::int64_t t, std::tm* out);
// mktime shaped: the fields are local time, tm_isdst -1 lets the system decide daylight saving.
// Returns -1 when the date cannot be represented.
std::int64_t makeLocalTime(std::tm* fields);
// Re-read the time-zone data of the process (tzset shaped).
void loadTimeZone();
// Sets the process's time zone to a POSIX TZ value (for instance "UTC0" or "EST5EDT") and
// re-reads it; tests use it to get fixed local times.
void setTimeZone(const std::string& tz);
// "Mon May 10 08:13:13 1999" (ctime form without the newline) of a calendar time, local time.
std::string ctimeText(std::int64_t t);

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { setClock(&c); }
  ~ScopedClock() { setClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace plat
