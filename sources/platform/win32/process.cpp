// Child processes (Win32 pass-through).
#include "platform/process.h"

#include <windows.h>

#include "native_handle.h"
#include "platform/last_error.h"

namespace plat {
namespace {

// One argument quoted for CommandLineToArgvW / the C run time's parser.
std::string quote(const std::string& arg) {
  // An empty argument must be quoted as well, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are escapes only in front of a quote. There the run is doubled and one more
    // escapes the quote, so \" becomes \\\"; elsewhere the run is copied unchanged.
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

Handle startProcess(const std::vector<std::string>& args) {
  if (args.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kInvalidHandle;
  }
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + quote(a);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(args[0].c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return kInvalidHandle;
  }
  // Only the process handle goes to the caller; closing the thread handle does not stop the child.
  CloseHandle(pi.hThread);
  return detail::fromNative(pi.hProcess);
}

bool waitForProcess(Handle process, std::uint32_t milliseconds, int* exitStatus) {
  DWORD r = WaitForSingleObject(detail::toNative(process), milliseconds);
  if (r == WAIT_TIMEOUT) SetLastError(kErrorTimeout);
  if (r != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(detail::toNative(process), &code)) return false;
  if (exitStatus != nullptr) *exitStatus = static_cast<int>(code);
  return true;
}

bool terminateProcess(Handle process) {
  // Only starts the termination, with exit status 1; waitForProcess tells when the process has
  // ended.
  return TerminateProcess(detail::toNative(process), 1) != 0;
}

}  // namespace plat
