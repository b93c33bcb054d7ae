// Call stacks for the benchmarks' allocation counts (glibc only; not part of the seam library).
#pragma once

#include <cstdint>
#include <string>

namespace plat_bench {

// The return addresses of the calling thread's stack, innermost first; how many were stored.
int CaptureCallStack(void** frames, int max);
// Where an address lies: the file of its module and the offset from the module's load address
// (what addr2line -e FILE takes), and the nearest exported symbol when there is one.
struct CodeAddress {
  std::string module;
  std::uintptr_t offset = 0;
  std::string symbol;
};
bool DescribeCodeAddress(const void* address, CodeAddress* out);

// glibc's own allocator entry points, for an interposed malloc that counts and forwards.
void* LibcMalloc(std::size_t size);
void* LibcCalloc(std::size_t count, std::size_t size);
void* LibcRealloc(void* block, std::size_t size);
void LibcFree(void* block);

}  // namespace plat_bench
