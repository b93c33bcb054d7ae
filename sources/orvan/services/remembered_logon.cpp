// The remembered log-on in the shared section, under its machine-wide mutex.
#include "services/remembered_logon.h"

#include <cstring>

#include "library/shared_section.h"
#include "platform/sync.h"

namespace orvan {

const char kLogonMutexName[] = "OrvanDriverLogonMutex";

namespace {

static_assert(sizeof(OrvanSharedSection::RememberedLogonPassword) == kLogonPasswordLength + 1,
              "password field of the shared section");

// Created on first use; closed when the library unloads.
plat::NamedMutex& LogonMutex() {
  static plat::NamedMutex mutex(kLogonMutexName);
  return mutex;
}

class LogonLock {
 public:
  LogonLock() : held_(LogonMutex().wait(kLogonMutexWaitMs)) {}
  ~LogonLock() {
    if (held_) LogonMutex().release();
  }
  LogonLock(const LogonLock&) = delete;
  LogonLock& operator=(const LogonLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

}  // namespace

bool RememberLogon(const LogonCredentials& credentials) {
  LogonLock lock;
  if (!lock.held()) return false;
  OrvanSharedSection& section = SharedSection();
  std::memset(section.RememberedLogonPassword, 0, sizeof section.RememberedLogonPassword);
  std::memcpy(section.RememberedLogonPassword, credentials.password, kLogonPasswordLength);
  section.RememberedLogonCode = credentials.code;
  return true;
}

bool RecallLogon(LogonCredentials* out) {
  LogonLock lock;
  if (!lock.held()) return false;
  const OrvanSharedSection& section = SharedSection();
  std::memcpy(out->password, section.RememberedLogonPassword, kLogonPasswordLength);
  out->password[kLogonPasswordLength] = '\0';  // the section's own terminator is not relied on
  out->code = section.RememberedLogonCode;
  return true;
}

}  // namespace orvan
