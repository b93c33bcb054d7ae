// Call stacks and glibc's allocator for the benchmarks' allocation counts.
#include "call_stack.h"

#include <dlfcn.h>
#include <execinfo.h>

extern "C" {
// Lets an allocation counter forward to glibc's allocator and record who asked for the memory. The
// double-underscore entry points bypass an interposed malloc, which would otherwise call itself.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace plat_bench {

int CaptureCallStack(void** frames, int max) {
  // On its first use backtrace may allocate memory itself, so a counting malloc must expect to be
  // entered again from here.
  return backtrace(frames, max);
}

bool DescribeCodeAddress(const void* address, CodeAddress* out) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  out->module = info.dli_fname;
  // An address 0x1234 bytes past the module's load address gives 0x1234, wherever the module was
  // loaded.
  out->offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  out->symbol = info.dli_sname != nullptr ? info.dli_sname : "";
  return true;
}

void* LibcMalloc(std::size_t size) {
  return __libc_malloc(size);
}
void* LibcCalloc(std::size_t count, std::size_t size) {
  return __libc_calloc(count, size);
}
void* LibcRealloc(void* block, std::size_t size) {
  return __libc_realloc(block, size);
}
void LibcFree(void* block) {
  __libc_free(block);
}

}  // namespace plat_bench
