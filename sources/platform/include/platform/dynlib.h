// Dynamic loading by name and by ordinal, and resolving a table of a module's exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using Module = void*;

// LoadLibraryA shaped. On POSIX the name is tried as given and with the platform's conventions
// (lib<name>.so, <name>.so, lower case) next to the calling module and on the loader's path.
Module loadLibrary(const std::string& name);
// Why the calling thread's last loadLibrary failed, in the system's words: on POSIX the loader's
// text for a library that was found and refused ("undefined symbol: ..."), else "No such file or
// directory (tried libZELK.so, ZELK.so, ...)"; on Windows the system's text of the error.
std::string loadLibraryError();
// GetModuleHandleA shaped: a module already loaded in the process, or nullptr.
Module findLoadedModule(const std::string& name);
void freeLibrary(Module m);
void* getProcAddress(Module m, const char* name);
// By ordinal: on Windows the export's ordinal; on POSIX the symbol "<prefix>_ordinal_<n>" is
// not used: callers give the fixed POSIX symbol name through getProcAddress instead. This returns
// nullptr on POSIX.
void* getProcAddressByOrdinal(Module m, std::uint16_t ordinal);

// The function a module exports under `ordinal` on Windows and under the C symbol `name`
// elsewhere (the fixed POSIX names of a table of exports); nullptr when it is missing.
void* getExport(Module m, std::uint16_t ordinal, const char* name);

// Resolves a table of exports from `module` into `slots`, one slot per export in the same order
// (through getExport; `name` is the member of `Export` that holds the symbol name). An export that
// is found replaces its slot; a missing one, or every one when `module` is nullptr, leaves its
// slot as it stands. The result is the index of the first missing export, -1 when none is.
template <typename Export, std::size_t N>
int resolveExports(Module module, const Export (&exports)[N], const char* Export::*name,
                   void* (&slots)[N]) {
  int firstMissing = -1;
  for (std::size_t i = 0; i < N; ++i) {
    void* f = module != nullptr ? getExport(module, exports[i].ordinal, exports[i].*name) : nullptr;
    if (f != nullptr) {
      slots[i] = f;
    } else if (firstMissing < 0) {
      firstMissing = static_cast<int>(i);
    }
  }
  return firstMissing;
}

// The module (library or program) that contains the given address, and its file name.
Module moduleOfAddress(const void* address);
// The file of a module; nullptr gives the program itself. Empty on failure.
std::string moduleFileName(Module m);

}  // namespace plat
