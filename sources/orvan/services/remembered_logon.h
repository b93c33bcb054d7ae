// The credentials of the last mode-1 log-on, kept in the shared section for every process.
//
// A mode-1 log-on in one process and a re-identification in another must never pair the password
// of one log-on with the code of another, so both fields are written and read together under the
// named mutex "OrvanDriverLogonMutex" (the same kind of machine-wide mutex that guards the log).
#pragma once

#include <cstdint>

namespace orvan {

extern const char kLogonMutexName[];  // "OrvanDriverLogonMutex"
// How long the remembered log-on is waited for.
constexpr std::uint32_t kLogonMutexWaitMs = 60000;
// Longest password: 8 characters.
constexpr int kLogonPasswordLength = 8;

struct LogonCredentials {
  char password[kLogonPasswordLength + 1];  // NUL-terminated, upper case
  std::uint16_t code;
};

// Replaces the remembered log-on. False (with the wait's last error) when the mutex was not
// obtained: nothing is then written.
bool RememberLogon(const LogonCredentials& credentials);
// Reads the remembered log-on (an empty password and code 0 until the first mode-1 log-on).
// False (with the wait's last error) when the mutex was not obtained: *out is then untouched.
bool RecallLogon(LogonCredentials* out);

}  // namespace orvan
