// Critical sections and named cross-process mutexes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace plat {

// A recursive in-process lock (CRITICAL_SECTION shaped).
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void enter();
  void leave();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionLock() { cs_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

// One holder at a time in the process, the others waiting; for work that must not
// overlap even on different objects (the transfers of the driver and of its bridge). Unlike a
// plain mutex it knows its holder: the holder's own thread asking again is refused at once
// instead of waiting for itself.
class Turnstile {
 public:
  Turnstile();
  ~Turnstile();
  Turnstile(const Turnstile&) = delete;
  Turnstile& operator=(const Turnstile&) = delete;
  // Waits until no other thread holds it, then holds it: true. False, at once and holding
  // nothing, when the calling thread holds it already.
  bool enter();
  // Lets the next one through; only the holder calls it.
  void leave();
  // The threads waiting in enter() now (tests).
  int waiting() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A turn of a Turnstile for the life of the object: held() tells whether it was had.
class TurnstileTurn {
 public:
  explicit TurnstileTurn(Turnstile& t) : t_(t), held_(t.enter()) {}
  ~TurnstileTurn() { leave(); }
  TurnstileTurn(const TurnstileTurn&) = delete;
  TurnstileTurn& operator=(const TurnstileTurn&) = delete;
  bool held() const { return held_; }
  // Ends the turn before the object's end.
  void leave() {
    if (held_) t_.leave();
    held_ = false;
  }

 private:
  Turnstile& t_;
  bool held_;
};

// A mutex shared by every process of the machine under one name (CreateMutexA, not owned).
// wait() returns true when the mutex is held (WAIT_OBJECT_0 or WAIT_ABANDONED), false on time-out
// (last error kErrorTimeout) or failure. Timed waits run on the clock in force, so a test clock
// makes a long limit pass at once. A holder that dies releases it. As with a Win32 mutex the
// owner is a thread: the owning thread may wait again (through any object of the name) and
// releases once per successful wait; other threads wait.
class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool valid() const;
  bool wait(std::uint32_t milliseconds);
  bool release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
