// Library errors turned into messages and exit statuses.
#include "exit_status.h"

#include <cstdio>

#include "orvan.h"
#include "platform/last_error.h"

namespace orvantool {
namespace {

// Compares the upper 20 bits, so the library's codes are the 4096 values from ORVAN_E_COMM up:
// 0x10000002 & 0xFFFFF000 gives 0x10000000 and matches, while a small system error such as 111
// gives 0 and does not.
bool IsOrvanCode(std::uint32_t code) {
  return (code & 0xFFFFF000u) == ORVAN_E_COMM;
}

// An exception answer n of the RTU (ORVAN_E_COMM + n, n 1..254).
bool IsException(std::uint32_t code) {
  return code > ORVAN_E_COMM && code < ORVAN_E_DISCONNECTED;
}

// A number without a name here is still identifiable, because FailureOf prints the number itself
// beside this text.
const char* ExceptionName(std::uint32_t n) {
  switch (n) {
    case 1:
      return "illegal function";
    case 2:
      return "illegal data address";
    case 3:
      return "illegal data value";
    case 4:
      return "slave device failure";
    case 5:
      return "acknowledge";
    case 6:
      return "slave device busy";
    case 7:
      return "negative acknowledge";
    case 8:
      return "memory parity error";
    case 0x80:
      return "illegal block length";
    case 0x81:
      return "illegal frame length";
    case 0x82:
      return "illegal byte count";
    case 0x83:
      return "temporary error";
    case 0x84:
      return "access denied";
    default:
      return "unknown exception";
  }
}

// Starts with tries 0, which makes FailureOf use the library's own text for ORVAN_E_COMM until
// SetAnswerWait stores the wait of an open channel.
AnswerWait g_answerWait;

std::string Code(std::uint32_t code) {
  // The longest result is 13 characters and the terminator, since the code takes exactly eight hex
  // digits.
  char number[24];
  std::snprintf(number, sizeof number, " [0x%08X]", static_cast<unsigned>(code));
  return number;
}

// Trailing line ends and blanks are cut so that the code FailureOf appends stays on the same line.
// A null, empty or blank text becomes "(no text)".
std::string LibraryText(std::uint32_t code) {
  const char* text = OrvanGetErrorString(code);
  std::string clean = text != nullptr ? text : "";
  while (!clean.empty() && (clean.back() == '\n' || clean.back() == '\r' || clean.back() == ' ')) {
    clean.pop_back();
  }
  return clean.empty() ? "(no text)" : clean;
}

std::string NoAnswerText() {
  const AnswerWait& w = g_answerWait;
  return "no answer from station " + std::to_string(w.station) + " after " +
         std::to_string(w.tries) + (w.tries == 1 ? " try" : " tries") + " (time-out " +
         std::to_string(w.timeoutMs) + " ms)";
}

}  // namespace

void SetAnswerWait(const AnswerWait& wait) {
  g_answerWait = wait;
}

// Read this directly after the failed call, since a later call may replace the value. On Windows
// it comes from the system's last error, elsewhere from the library.
std::uint32_t LastOrvanError() {
#if defined(_WIN32)
  return plat::getLastError();
#else
  return OrvanGetLastError();
#endif
}

int StatusOfError(std::uint32_t code) {
  // Exceptions are tested first because they also lie in the library's range and would otherwise
  // fall to the default below, giving kExitLocal instead of kExitRefused.
  if (IsException(code) || code == ORVAN_E_NOT_FOUND) return kExitRefused;
  if (!IsOrvanCode(code)) return kExitNoAnswer;  // a system or socket error of the line
  switch (code) {
    case ORVAN_E_COMM:
    case ORVAN_E_DISCONNECTED:
    case ORVAN_E_REQUEST_NOT_COMPLETED:
    case ORVAN_E_UNKNOWN_ANSWER_VERSION:
    case ORVAN_E_MEMORY_CORRUPTED:
    case ORVAN_E_ABORTED:
      return kExitNoAnswer;
    // A library code not listed above counts as a local failure, so a new code for line trouble
    // needs its own case.
    default:
      return kExitLocal;
  }
}

Failure FailureOf(const std::string& what, std::uint32_t code) {
  std::string message = what + ": ";
  // Three forms: system errors get the system's words without a hex code, a silent station gets
  // the recorded wait, and the rest get the library's text. For 0x10000002, n is 2 and the "Modbus
  // exception 2 (illegal data address): " prefix comes first.
  if (!IsOrvanCode(code)) {
    message += plat::systemErrorWords(code);
  } else if (code == ORVAN_E_COMM && g_answerWait.tries > 0) {
    message += NoAnswerText() + Code(code);
  } else {
    if (IsException(code)) {
      const std::uint32_t n = code - ORVAN_E_COMM;
      message += "Modbus exception " + std::to_string(n) + " (" + ExceptionName(n) + "): ";
    }
    message += LibraryText(code) + Code(code);
  }
  return Failure{StatusOfError(code), message};
}

Failure LastFailure(const std::string& what) {
  return FailureOf(what, LastOrvanError());
}

}  // namespace orvantool
