// The thread's last-error value and the system's error texts (Win32 pass-through).
#include "platform/last_error.h"

#include <windows.h>

namespace plat {

std::uint32_t getLastError() {
  return GetLastError();
}
void setLastError(std::uint32_t code) {
  SetLastError(code);
}

std::string systemErrorText(std::uint32_t code) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace plat

namespace plat {

std::string systemErrorWords(std::uint32_t code) {
  const std::string text = systemErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace plat
