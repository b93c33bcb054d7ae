// The calling thread's last-error value (GetLastError / SetLastError shaped).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Win32 error numbers the libraries test for or report. On POSIX the seam maps errno values onto
// these where a Win32 equivalent exists (see docs/platform.md).
enum Win32Error : std::uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorSharingViolation = 32,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
  kErrorAlreadyExists = 183,
  kErrorNoUnicodeTranslation = 1113,
  kErrorTimeout = 1460,
  kErrorSemTimeout = 121,
  kErrorGenFailure = 31,
  kErrorIoPending = 997,
  kErrorOperationAborted = 995,
  kErrorProcNotFound = 127,
  kErrorModNotFound = 126,
  kErrorNotOwner = 288,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
};

std::uint32_t getLastError();
void setLastError(std::uint32_t code);

// The system's text for an error number (FormatMessage FROM_SYSTEM shaped), without a trailing
// newline; empty when the system has no text for it.
std::string systemErrorText(std::uint32_t code);

// The words this system has for an error number, for messages to a user: on POSIX the C
// library's text of the errno value the number stands for ("Connection refused", "No such file or
// directory", "Not a terminal"); on Windows the same text as systemErrorText. "error N" when the
// system has none. systemErrorText keeps the Windows texts on every platform for the libraries'
// callers.
std::string systemErrorWords(std::uint32_t code);

}  // namespace plat
