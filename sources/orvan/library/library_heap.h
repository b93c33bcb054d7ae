// Blocks the library hands to its callers, who release them with OrvanFree.
#pragma once

#include <cstddef>

namespace orvan {

// Allocates from the library's own heap; nullptr when memory is short.
void* AllocateForCaller(std::size_t size);

}  // namespace orvan
