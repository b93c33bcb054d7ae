// Shared sections: a named file mapping backed by the paging file, mapped once per process.
#include "platform/shared_memory.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "internal.h"
#include "platform/last_error.h"

namespace plat {
namespace {
struct Mapping {
  void* address;
  std::size_t size;
};
std::mutex& mappingsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, Mapping>& mappings() {
  static auto* m = new std::map<std::string, Mapping>;
  return *m;
}
}  // namespace

void* mapSharedSection(const std::string& name, std::size_t size) {
  if (name.empty() || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mappingsMutex());
  auto it = mappings().find(name);
  if (it != mappings().end()) {
    if (it->second.size < size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return it->second.address;
  }
  const std::uint64_t wide = size;
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide),
                                      detail::scopedName(name).c_str());
  if (section == nullptr) return nullptr;
  // The mapping handle stays open for the life of the process, which keeps the section alive.
  void* address = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (address == nullptr) {
    DWORD e = GetLastError();
    CloseHandle(section);
    SetLastError(e);
    return nullptr;
  }
  mappings()[name] = Mapping{address, size};
  return address;
}

}  // namespace plat
