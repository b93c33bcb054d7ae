// The counting allocator of the benches (glibc: forwards to its allocator's own entry points).
#include "alloc_counter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "call_stack.h"

namespace bench {
namespace {

// Replaces the program's malloc family and operator new and delete with wrappers that take memory
// from glibc's entry points and then pass the block through counted() to note(). There the scope
// and the thread's mark decide whether one of the two counters rises and whether the call stack
// goes into a fixed array. Raw addresses are stored at that point; takeAllocationSites() turns
// them into text later and groups them. A stack slot is claimed before it is filled, so counting
// is switched off before the sites are taken.
constexpr int kFrames = 16;
// A static array, because storing a stack must not allocate. Stacks past this number are dropped
// while the counters go on.
constexpr std::size_t kMaxStacks = 4096;

struct Stack {
  void* frames[kFrames];
  int depth;
};

std::atomic<int> g_scope{static_cast<int>(CountScope::kOff)};
std::atomic<bool> g_recording{false};
std::atomic<std::uint64_t> g_news{0}, g_mallocs{0};
std::atomic<std::size_t> g_stackCount{0};
Stack g_stacks[kMaxStacks];
thread_local bool t_marked = false;
thread_local bool t_inside = false;  // the counter's own work allocates nothing it counts

bool counts() {
  const int scope = g_scope.load(std::memory_order_relaxed);
  if (scope == static_cast<int>(CountScope::kOff) || t_inside) return false;
  return scope == static_cast<int>(CountScope::kAllThreads) || t_marked;
}

// noinline keeps note() as a frame of its own; takeAllocationSites() relies on that when it skips
// the first two frames.
__attribute__((noinline)) void note(std::atomic<std::uint64_t>& counter) {
  if (!counts()) return;
  counter.fetch_add(1, std::memory_order_relaxed);
  if (!g_recording.load(std::memory_order_relaxed)) return;
  // The increment gives each thread its own slot. The count can run past kMaxStacks, which is why
  // the reader clamps it.
  const std::size_t at = g_stackCount.fetch_add(1);
  if (at >= kMaxStacks) return;
  // If the capture allocates, it comes back into note(); the flag makes counts() return false
  // there and so ends the recursion.
  t_inside = true;
  g_stacks[at].depth = plat_bench::CaptureCallStack(g_stacks[at].frames, kFrames);
  t_inside = false;
}

// The first stack capture loads the unwinder; done before anything is counted.
struct WarmUp {
  WarmUp() {
    void* frames[4];
    plat_bench::CaptureCallStack(frames, 4);
  }
} g_warmUp;

bool runtimeModule(const std::string& path) {
  // Matched as substrings of the path, so a name with a version suffix such as libstdc++.so.6 is
  // found too.
  for (const char* name : {"libc.so", "libstdc++", "libgcc", "ld-linux", "libm.so"}) {
    if (path.find(name) != std::string::npos) return true;
  }
  return false;
}

std::string describe(void* address) {
  plat_bench::CodeAddress a;
  if (!plat_bench::DescribeCodeAddress(address, &a)) return "?";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string base = a.module.substr(a.module.rfind('/') + 1);
  char text[64];
  // A return address lies just after its call; one less falls inside the call, so 0x1235 is
  // printed as +0x1234 and addr2line finds the calling line.
  std::snprintf(text, sizeof text, "+0x%lx", static_cast<unsigned long>(a.offset - 1));
  return base + text + (a.symbol.empty() ? "" : " " + a.symbol);
}

bool runtimeFrame(void* address) {
  plat_bench::CodeAddress a;
  return plat_bench::DescribeCodeAddress(address, &a) && runtimeModule(a.module);
}

void* counted(void* block, std::atomic<std::uint64_t>& counter) {
  note(counter);
  return block;
}

}  // namespace

void setCountScope(CountScope scope) {
  g_scope = static_cast<int>(scope);
}

void markThisThread(bool on) {
  t_marked = on;
}

AllocationCounts allocationCounts() {
  return {g_news.load(), g_mallocs.load()};
}

void resetAllocationCounts() {
  g_news = 0;
  g_mallocs = 0;
}

void recordAllocationStacks(bool on) {
  g_recording = on;
}

std::vector<AllocationSite> takeAllocationSites() {
  const bool was = t_inside;
  // The strings and maps built here would otherwise count as allocations and add stacks to the
  // array being read.
  t_inside = true;
  std::map<std::string, AllocationSite> sites;
  const std::size_t n = std::min(g_stackCount.load(), kMaxStacks);
  for (std::size_t i = 0; i < n; ++i) {
    const Stack& s = g_stacks[i];
    std::vector<std::string> frames;
    // Frame 0 is note(), frame 1 the allocation function.
    for (int f = 2; f < s.depth && frames.size() < 3; ++f) {
      if (!runtimeFrame(s.frames[f])) frames.push_back(describe(s.frames[f]));
    }
    if (frames.empty()) frames.push_back("?");
    // Stacks with the same innermost frame merge into one entry, whose callers are those of the
    // last such stack.
    AllocationSite& site = sites[frames.front()];
    site.where = frames.front();
    site.callers.assign(frames.begin() + 1, frames.end());
    ++site.count;
  }
  g_stackCount = 0;
  std::vector<AllocationSite> out;
  for (auto& entry : sites) out.push_back(entry.second);
  std::sort(out.begin(), out.end(),
            [](const AllocationSite& a, const AllocationSite& b) { return a.count > b.count; });
  t_inside = was;
  return out;
}

}  // namespace bench

// ---- The program's allocator ----

extern "C" {
void* malloc(std::size_t size) noexcept {
  return bench::counted(plat_bench::LibcMalloc(size), bench::g_mallocs);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  return bench::counted(plat_bench::LibcCalloc(count, size), bench::g_mallocs);
}
void* realloc(void* block, std::size_t size) noexcept {
  return bench::counted(plat_bench::LibcRealloc(block, size), bench::g_mallocs);
}
void free(void* block) noexcept {
  plat_bench::LibcFree(block);
}
}

namespace {
void* newBlock(std::size_t size) {
  // operator new must not return null for size 0, which malloc(0) may do. Calling LibcMalloc
  // directly keeps a new out of g_mallocs.
  void* block = plat_bench::LibcMalloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return bench::counted(block, bench::g_news);
}
}  // namespace

void* operator new(std::size_t size) {
  return newBlock(size);
}
void* operator new[](std::size_t size) {
  return newBlock(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return bench::counted(plat_bench::LibcMalloc(size == 0 ? 1 : size), bench::g_news);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return bench::counted(plat_bench::LibcMalloc(size == 0 ? 1 : size), bench::g_news);
}
void operator delete(void* block) noexcept {
  // The forms of new above all take their blocks from LibcMalloc, so LibcFree is the matching
  // release for each delete.
  plat_bench::LibcFree(block);
}
void operator delete[](void* block) noexcept {
  plat_bench::LibcFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
  plat_bench::LibcFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  plat_bench::LibcFree(block);
}
