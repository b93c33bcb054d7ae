// A symbol that the program (the .exe) exports.
#include <windows.h>

#include "internal.h"

namespace plat {
namespace detail {

void* mainProgramSymbol(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), name));
}

}  // namespace detail
}  // namespace plat
