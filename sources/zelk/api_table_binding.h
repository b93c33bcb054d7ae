// Binding a table of a module's functions (a struct of function pointers) through the platform
// loader, with stand-ins for the functions the module lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"
#include "platform/ui.h"

namespace zelk {

// The table `Api` bound from the module `moduleName`: one function per export, in the order of
// `exports` (by ordinal on Windows, by the symbol that `name` gives elsewhere). A function the
// module lacks keeps its stand-in from `missing`, and one message box names the first missing
// one ("Cannot find <module> function <ordinal>").
template <typename Api, typename Export, std::size_t N>
Api bindApiTable(const char* moduleName, const Export (&exports)[N], const char* Export::*name,
                 const Api& missing) {
  // Api is a sequence of function pointers in the order of the exports.
  void* slots[N];
  static_assert(sizeof(slots) == sizeof(Api), "Api holds one pointer per export");
  std::memcpy(slots, static_cast<const void*>(&missing), sizeof slots);
  const plat::Module module = plat::loadLibrary(moduleName);
  const int firstMissing = plat::resolveExports(module, exports, name, slots);
  Api bound = missing;
  std::memcpy(static_cast<void*>(&bound), slots, sizeof slots);
  if (firstMissing >= 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Cannot find %s function %u\n", moduleName,
                  static_cast<unsigned>(exports[firstMissing].ordinal));
    plat::messageBox(text, "Error", plat::kMbOk);
  }
  return bound;
}

}  // namespace zelk
