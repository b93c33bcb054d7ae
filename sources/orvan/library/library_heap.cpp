// The library's own heap: its run-time library's (linked into the library on Windows).
#include "library/library_heap.h"

#include <cstdlib>

#include "orvan.h"

namespace orvan {

void* AllocateForCaller(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanFree(void* block) {
  std::free(block);
  return 1;
}
