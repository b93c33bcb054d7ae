// Allocation counts for the benches: the program's own malloc, calloc, realloc and operator new
// (forwarding to glibc's allocator) count the allocations of the marked threads, or of every
// thread, and can keep the call stack of each for a report of where they come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class CountScope { kOff, kMarkedThreads, kAllThreads };
void setCountScope(CountScope scope);
// The calling thread's allocations count under kMarkedThreads while it is marked.
void markThisThread(bool on);

struct AllocationCounts {
  std::uint64_t news = 0;     // operator new (every form)
  std::uint64_t mallocs = 0;  // malloc, calloc, realloc (C code and the C++ runtime)
  std::uint64_t total() const { return news + mallocs; }
};
AllocationCounts allocationCounts();
void resetAllocationCounts();

// While on, the call stacks of counted allocations are kept (the first few thousand).
void recordAllocationStacks(bool on);
// The kept stacks by site: the innermost frame outside the C and C++ runtimes and this counter
// ("module+0xOFFSET symbol", OFFSET for addr2line -e), the next two such frames as the way there,
// and how many allocations came from the site; the kept stacks are then dropped.
struct AllocationSite {
  std::string where;
  std::vector<std::string> callers;
  std::uint64_t count = 0;
};
std::vector<AllocationSite> takeAllocationSites();

}  // namespace bench
