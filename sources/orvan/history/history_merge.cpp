// The merge of a download's records: natural runs merged through a heap.
#include "history/history_merge.h"

#include <algorithm>
#include <new>

namespace orvan {
namespace {

// A run being consumed: its next record, the step to the one after, and how many are left.
struct Run {
  const HistoryRecord* next;
  std::ptrdiff_t step;
  std::size_t left;
};

// The length of the run starting at records[0] and whether it is read backwards.
std::size_t RunAt(const HistoryRecord* records, std::size_t count, bool* backwards) {
  std::size_t length = 1;
  *backwards = count > 1 && OlderThan(records[1], records[0]);
  if (*backwards) {
    while (length < count && !OlderThan(records[length - 1], records[length])) ++length;
  } else {
    while (length < count && !OlderThan(records[length], records[length - 1])) ++length;
  }
  return length;
}

// Calls action(first, length, backwards) for every run of every span.
template <typename Action>
void ForEachRun(const RecordSpan* spans, std::size_t spanCount, Action action) {
  for (std::size_t s = 0; s < spanCount; ++s) {
    const HistoryRecord* records = spans[s].records;
    std::size_t remaining = spans[s].count;
    while (remaining > 0) {
      bool backwards = false;
      const std::size_t length = RunAt(records, remaining, &backwards);
      action(records, length, backwards);
      records += length;
      remaining -= length;
    }
  }
}

bool HeadOlder(const Run& a, const Run& b) {
  return OlderThan(*a.next, *b.next);
}

// Restores the heap order (oldest head on top) below position i.
void SiftDown(Run* heap, std::size_t size, std::size_t i) {
  const Run moving = heap[i];
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= size) break;
    if (child + 1 < size && HeadOlder(heap[child + 1], heap[child])) ++child;
    if (!HeadOlder(heap[child], moving)) break;
    heap[i] = heap[child];
    i = child;
  }
  heap[i] = moving;
}

void MergeRuns(Run* heap, std::size_t size, HistoryRecord* out) {
  for (std::size_t i = size / 2; i-- > 0;) SiftDown(heap, size, i);
  while (size > 1) {
    Run& top = heap[0];
    *out++ = *top.next;
    if (--top.left == 0) {
      heap[0] = heap[--size];
    } else {
      top.next += top.step;
    }
    SiftDown(heap, size, 0);
  }
  if (size == 1) {
    const Run& last = heap[0];
    const HistoryRecord* record = last.next;
    for (std::size_t n = last.left; n > 0; --n) {
      *out++ = *record;
      if (n > 1) record += last.step;
    }
  }
}

// Many short runs (records in no order): the heap would be as large as the records and its
// accesses scattered; the runs are merged pairwise instead, pass after pass, through a buffer.
constexpr std::size_t kHeapRunLimit = 256;

// Merges the ascending ranges a and b into out.
HistoryRecord* MergeTwo(const HistoryRecord* a, const HistoryRecord* aEnd, const HistoryRecord* b,
                        const HistoryRecord* bEnd, HistoryRecord* out) {
  while (a != aEnd && b != bEnd) *out++ = OlderThan(*b, *a) ? *b++ : *a++;
  while (a != aEnd) *out++ = *a++;
  while (b != bEnd) *out++ = *b++;
  return out;
}

// Copies every run into out in ascending order, then merges neighbouring runs pairwise until one
// is left. bounds[0..runCount] are the runs' starts in out and the end. False when the buffer
// cannot be had.
bool MergePairwise(const Run* runs, std::size_t runCount, std::size_t* bounds, HistoryRecord* out) {
  std::size_t total = 0;
  for (std::size_t r = 0; r < runCount; ++r) {
    bounds[r] = total;
    const HistoryRecord* record = runs[r].next;
    for (std::size_t n = runs[r].left; n > 0; --n) {
      out[total++] = *record;
      if (n > 1) record += runs[r].step;
    }
  }
  bounds[runCount] = total;
  HistoryRecord* buffer = new (std::nothrow) HistoryRecord[total];
  if (buffer == nullptr) return false;
  HistoryRecord* from = out;
  HistoryRecord* to = buffer;
  while (runCount > 1) {
    std::size_t merged = 0;
    for (std::size_t r = 0; r < runCount; r += 2) {
      const std::size_t begin = bounds[r];
      const std::size_t middle = bounds[r + 1];
      const std::size_t end = r + 2 <= runCount ? bounds[r + 2] : middle;
      MergeTwo(from + begin, from + middle, from + middle, from + end, to + begin);
      bounds[merged++] = begin;
    }
    bounds[merged] = total;
    runCount = merged;
    std::swap(from, to);
  }
  if (from != out) std::copy(from, from + total, out);
  delete[] buffer;
  return true;
}

}  // namespace

bool MergeRecordSpans(const RecordSpan* spans, std::size_t spanCount, HistoryRecord* out) {
  std::size_t runCount = 0;
  ForEachRun(spans, spanCount, [&](const HistoryRecord*, std::size_t, bool) { ++runCount; });
  if (runCount == 0) return true;
  Run* runs = new (std::nothrow) Run[runCount];
  if (runs == nullptr) return false;
  std::size_t r = 0;
  ForEachRun(spans, spanCount, [&](const HistoryRecord* first, std::size_t length, bool back) {
    runs[r++] = back ? Run{first + (length - 1), -1, length} : Run{first, 1, length};
  });
  bool merged = true;
  if (runCount <= kHeapRunLimit) {
    MergeRuns(runs, runCount, out);
  } else {
    std::size_t* bounds = new (std::nothrow) std::size_t[runCount + 1];
    merged = bounds != nullptr && MergePairwise(runs, runCount, bounds, out);
    delete[] bounds;
  }
  delete[] runs;
  return merged;
}

}  // namespace orvan
