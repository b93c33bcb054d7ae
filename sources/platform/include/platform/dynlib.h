// Dynamic loading by name and by ordinal.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using Module = void*;

// LoadLibraryA shaped. On POSIX the name is tried as given and with the platform's conventions
// (lib<name>.so, <name>.so, lower case) next to the calling module and on the loader's path.
Module loadLibrary(const std::string& name);
// GetModuleHandleA shaped: a module already loaded in the process, or nullptr.
Module findLoadedModule(const std::string& name);
void freeLibrary(Module m);
void* getProcAddress(Module m, const char* name);
// By ordinal: on Windows the export's ordinal; on POSIX the symbol "<prefix>_ordinal_<n>" is
// not used: callers give the fixed POSIX symbol name through getProcAddress instead. This returns
// nullptr on POSIX.
void* getProcAddressByOrdinal(Module m, std::uint16_t ordinal);

// The module (library or program) that contains the given address, and its file name.
Module moduleOfAddress(const void* address);
// The file of a module; nullptr gives the program itself. Empty on failure.
std::string moduleFileName(Module m);

}  // namespace plat
