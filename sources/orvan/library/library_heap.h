// Blocks the library hands to its callers, who release them with OrvanFree.
#pragma once

#include <cstddef>

namespace orvan {

// Allocates from the library's own heap; nullptr when memory is short.
void* AllocateForCaller(std::size_t size);
// OrvanFree: releases a block of AllocateForCaller (nullptr is allowed).
void FreeForCaller(void* block);

}  // namespace orvan
