// Shared sections: a named file mapping backed by the paging file, mapped once per process,
// machine-wide where the process may create global objects.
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
HANDLE createSectionNamed(const std::string& fullName, std::size_t size) {
  const std::uint64_t wide = size;
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                            static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide),
                            detail::scopedName(fullName).c_str());
}

bool hasNamespacePrefix(const std::string& name) {
  return name.compare(0, 7, "Global\\") == 0 || name.compare(0, 6, "Local\\") == 0;
}

// The machine-wide object first, so that services (session 0) and desktop programs share it;
// creating one needs the privilege to create global objects (opening one that exists may be
// refused by its security), so without it the session's own object is used.
HANDLE createSection(const std::string& name, std::size_t size) {
  if (hasNamespacePrefix(name)) return createSectionNamed(name, size);
  HANDLE section = createSectionNamed("Global\\" + name, size);
  if (section != nullptr) return section;
  return createSectionNamed(name, size);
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
  HANDLE section = createSection(name, size);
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
