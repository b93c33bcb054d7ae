// OrvanGetVersion: the file version of the library. Windows builds read the version resource of
// the library's own file, as a caller of the file would; elsewhere the same numbers are compiled
// in (orvan_version.h feeds both).
#include <cstdint>
#include <string>

#include "library/orvan_version.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/resources.h"

namespace orvan {
namespace {

#if defined(_WIN32)
constexpr std::size_t kMaxModulePath = 260;
#endif

bool ReadFileVersion(std::uint32_t* versionMs, std::uint32_t* versionLs) {
#if defined(_WIN32)
  const std::string path = plat::moduleFileName(OwnModule());
  if (path.empty() || path.size() >= kMaxModulePath) return false;
  return plat::fileVersion(path, versionMs, versionLs);
#else
  *versionMs = (ORVAN_VERSION_MAJOR << 16) | ORVAN_VERSION_MINOR;
  *versionLs = (ORVAN_VERSION_PATCH << 16) | ORVAN_VERSION_BUILD;
  return true;
#endif
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  std::uint32_t versionMs = 0;
  std::uint32_t versionLs = 0;
  if (!orvan::ReadFileVersion(&versionMs, &versionLs)) return 0;
  if (major != nullptr) *major = versionMs >> 16;
  if (minor != nullptr) *minor = versionMs & 0xFFFFu;
  if (build != nullptr) *build = versionLs;
  return 1;
}
