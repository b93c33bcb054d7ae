// Module resources on POSIX: shared objects carry no string table or version resource, so
// nothing is ever found; callers keep such data compiled in.
#include "platform/resources.h"

#include "platform/last_error.h"

namespace plat {
namespace {
constexpr std::uint32_t kErrorResourceTypeNotFound = 1813;
}  // namespace

std::string loadStringResource(Module, std::uint32_t, std::size_t) {
  setLastError(kErrorResourceTypeNotFound);
  return std::string();
}

std::u16string loadStringResourceW(Module, std::uint32_t, std::size_t) {
  setLastError(kErrorResourceTypeNotFound);
  return std::u16string();
}

bool fileVersion(const std::string&, std::uint32_t*, std::uint32_t*) {
  setLastError(kErrorResourceTypeNotFound);
  return false;
}

}  // namespace plat
