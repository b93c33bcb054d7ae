// The data section shared by every process that has the library loaded, and its access.
#include "library/shared_section.h"

#include <cstring>

#include "platform/shared_memory.h"

namespace orvan {
namespace {

OrvanSharedSection g_privateSection;  // used only when the system gives no shared section
OrvanSharedSection* g_section = &g_privateSection;

}  // namespace

bool AttachSharedSection(const std::string& name) {
  void* block = plat::mapSharedSection(name, sizeof(OrvanSharedSection));
  if (block == nullptr) {
    std::memset(&g_privateSection, 0, sizeof g_privateSection);
    g_section = &g_privateSection;
    return false;
  }
  g_section = static_cast<OrvanSharedSection*>(block);
  return true;
}

OrvanSharedSection& SharedSection() {
  return *g_section;
}

}  // namespace orvan
