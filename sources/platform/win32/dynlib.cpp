// Dynamic loading (Win32 pass-through).
#include "platform/dynlib.h"

#include <windows.h>

#include "platform/last_error.h"

namespace plat {

// Passes Win32 module handles through as Module values, with null for failure. loadLibrary takes a
// reference that freeLibrary gives back; findLoadedModule and moduleOfAddress take none, so their
// results must not be freed.
Module loadLibrary(const std::string& name) {
  return LoadLibraryA(name.c_str());
}

std::string loadLibraryError() {
  return systemErrorWords(GetLastError());
}

Module findLoadedModule(const std::string& name) {
  return GetModuleHandleA(name.c_str());
}

void freeLibrary(Module m) {
  if (m != nullptr) FreeLibrary(static_cast<HMODULE>(m));
}

void* getProcAddress(Module m, const char* name) {
  if (m == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m), name));
}

void* getProcAddressByOrdinal(Module m, std::uint16_t ordinal) {
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // MAKEINTRESOURCEA puts the ordinal in the low word of a pointer whose other bits are zero,
  // which is how GetProcAddress tells it from a name.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(m), MAKEINTRESOURCEA(ordinal)));
}

void* getExport(Module m, std::uint16_t ordinal, const char*) {
  return getProcAddressByOrdinal(m, ordinal);
}

Module moduleOfAddress(const void* address) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &m)) {
    return nullptr;
  }
  return m;
}

std::string moduleFileName(Module m) {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(m), path, MAX_PATH);
  // A path that does not fit returns the buffer size, so n == MAX_PATH means a truncated name.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(path, n);
}

}  // namespace plat
