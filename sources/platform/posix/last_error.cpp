// The thread's last-error value, errno mapping and the system's error texts.
#include "platform/last_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "errno_map.h"

namespace plat {
namespace {

// Keeps one error number per thread, translates errno values into Win32 numbers, and finds the
// English text of a number by a linear search of a constant table. After a failed POSIX call,
// setLastErrorFromErrno translates errno and stores the result, which getLastError then reads on
// the same thread. Nothing here resets the number when a later call succeeds, so it has meaning
// only after a call has reported failure.
thread_local std::uint32_t lastError = kErrorSuccess;

// One row of the table; text points to a string literal, so nothing is owned or freed.
struct ErrorText {
  std::uint32_t code;
  const char* text;
};

// The texts Windows gives for the numbers the stack meets (FormatMessage, English), so that the
// libraries print the same messages on every platform.
const ErrorText kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {997, "Overlapped I/O operation is in progress."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1460, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10048,
     "Only one usage of each socket address (protocol/network address/port) is normally "
     "permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not "
     "connected and (when sending on a datagram socket using a sendto call) no address "
     "was supplied."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond "
     "after a period of time, or established connection failed because connected host "
     "has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the "
     "local server did not receive a response from an authoritative server."},
};

struct ErrnoOf {
  std::uint32_t code;
  int error;
};

// The errno value each Win32 or WinSock number of the seam stands for: the inverse of
// win32FromErrno and of the sockets' mapping (where several errno values share a number, the
// commonest). Number 1 is what a serial port's set-up gives for a file that is no terminal.
const ErrnoOf kErrnoOf[] = {
    {0, 0},
    {1, ENOTTY},
    {2, ENOENT},
    {3, ENOTDIR},
    {4, EMFILE},
    {5, EACCES},
    {6, EBADF},
    {8, ENOMEM},
    {31, EIO},
    {32, EBUSY},
    {50, EOPNOTSUPP},
    {80, EEXIST},
    {87, EINVAL},
    {109, EPIPE},
    {112, ENOSPC},
    {121, ETIMEDOUT},
    {183, EEXIST},
    {206, ENAMETOOLONG},
    {1460, ETIMEDOUT},
    {10004, EINTR},
    {10009, EBADF},
    {10013, EACCES},
    {10022, EINVAL},
    {10024, EMFILE},
    {10035, EWOULDBLOCK},
    {10038, ENOTSOCK},
    {10040, EMSGSIZE},
    {10048, EADDRINUSE},
    {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},
    {10051, ENETUNREACH},
    {10053, ECONNABORTED},
    {10054, ECONNRESET},
    {10055, ENOBUFS},
    {10057, ENOTCONN},
    {10058, ESHUTDOWN},
    {10060, ETIMEDOUT},
    {10061, ECONNREFUSED},
    {10065, EHOSTUNREACH},
};

constexpr std::uint32_t kHostNotFound = 11001;
constexpr std::uint32_t kTryAgain = 11002;

}  // namespace

// Reading does not clear the value: repeated calls on a thread give the same number until it is
// set again.
std::uint32_t getLastError() {
  return lastError;
}
void setLastError(std::uint32_t code) {
  lastError = code;
}

std::string systemErrorText(std::uint32_t code) {
  // The first matching row wins, so the rows need no order. A code without a row, such as 7, gives
  // an empty string.
  for (const ErrorText& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return std::string();
}

std::string systemErrorWords(std::uint32_t code) {
  // The resolver's own words for a name that does not resolve.
  if (code == kHostNotFound) return gai_strerror(EAI_NONAME);
  if (code == kTryAgain) return gai_strerror(EAI_AGAIN);
  for (const ErrnoOf& e : kErrnoOf) {
    if (e.code != code) continue;
    // The C library's "Inappropriate ioctl for device" says nothing to a user of a serial port.
    if (e.error == ENOTTY) return "Not a terminal";
    return std::strerror(e.error);
  }
  return "error " + std::to_string(code);
}

namespace detail {

std::uint32_t win32FromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    // Missing permission, missing privilege and a read-only file system all become one number, so
    // callers cannot tell them apart afterwards.
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    // On Linux EWOULDBLOCK equals EAGAIN, so this case covers both, and a separate EAGAIN label
    // would not compile.
    case EBUSY:
    case EWOULDBLOCK:
      return kErrorSharingViolation;
    // ENOTTY comes from a terminal or ioctl request the descriptor does not support, and is
    // treated like a bad argument.
    case EINVAL:
    case ENOTTY:
      return kErrorInvalidParameter;
    // tempFileName does not come through here for a taken name: it retries, and sets
    // kErrorFileExists itself when no name is left.
    case EEXIST:
      return kErrorAlreadyExists;
    case ETIMEDOUT:
      return kErrorTimeout;
    // This number and the literal ones below (112, 109 and 4) have their texts in kTexts.
    case ENAMETOOLONG:
      return 206;
    case ENOSPC:
      return 112;
    case EPIPE:
      return 109;
    // The process's own descriptor limit and the system-wide one both end up as 4, "The system
    // cannot open the file."
    case EMFILE:
    case ENFILE:
      return 4;
    // Errors without a case, such as EIO or ENOTEMPTY, still give a failure number and so never
    // look like success.
    default:
      return kErrorGenFailure;
  }
}

// Call it straight after the failing function, since any library call in between may change errno.
// Functions that return their error number, as posix_spawn() does, need win32FromErrno directly.
void setLastErrorFromErrno() {
  setLastError(win32FromErrno(errno));
}

}  // namespace detail
}  // namespace plat
