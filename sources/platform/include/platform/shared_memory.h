// A block of memory shared by every process that maps the same name, zero when first created.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Maps (creating when missing) the named block of `size` bytes. The pointer stays valid for the
// life of the process. Returns nullptr on failure. The same name and size give every process of
// the machine one copy. On Windows the block is the machine-wide object "Global\<name>" when the
// process may create or open it, else its session's "<name>" (shared by the processes of that
// session only); a name that starts with "Global\" or "Local\" is taken as it stands.
void* mapSharedSection(const std::string& name, std::size_t size);

}  // namespace plat
