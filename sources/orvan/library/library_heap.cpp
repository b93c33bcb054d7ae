// The library's own heap: its run-time library's (linked into the library on Windows).
#include "library/library_heap.h"

#include <cstdlib>

#include "orvan.h"

namespace orvan {

void* AllocateForCaller(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

void FreeForCaller(void* block) {
  std::free(block);
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanFree(void* block) {
  orvan::FreeForCaller(block);
  return 1;
}
