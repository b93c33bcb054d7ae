// Open descriptors on Windows: the process's handle count; no per-process limit to raise.
#include "platform/descriptors.h"

#include <windows.h>

namespace plat {

std::int64_t openDescriptorCount() {
  DWORD count = 0;
  // A running process always holds handles: 0 is a system that does not count (wine).
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
  return static_cast<std::int64_t>(count);
}

bool raiseOpenFileLimit(std::uint32_t) {
  return true;
}

}  // namespace plat
