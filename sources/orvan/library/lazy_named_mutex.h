// A named cross-process mutex of the library, created at its first use and closed at process
// detach (the diagnostic log's and the timestamp file's).
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/sync.h"

namespace orvan {

// Keep one in a function's static (see LogMutex in diagnostic_log.cpp): it is then set up at its
// first use, whatever order the library's start-up runs in.
class LazyNamedMutex {
 public:
  // name must outlive the object (the library's constant names).
  explicit LazyNamedMutex(const char* name) : name_(name) {}
  LazyNamedMutex(const LazyNamedMutex&) = delete;
  LazyNamedMutex& operator=(const LazyNamedMutex&) = delete;

  // Takes the mutex, waiting at most milliseconds: true when held. It is created here when it
  // does not exist yet; a creation that failed is tried again at the next call.
  bool wait(std::uint32_t milliseconds);
  // ReleaseMutex shaped: true when the mutex was held and is now released.
  bool release();
  // Closes the mutex when it was created (process detach); the next wait creates it again.
  void close();

 private:
  const char* name_;
  std::mutex creation_;                // guards mutex_
  plat::NamedMutex* mutex_ = nullptr;  // created on first use, deleted by close() only
};

}  // namespace orvan
