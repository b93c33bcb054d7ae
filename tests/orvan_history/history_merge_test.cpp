// The merge of the download's records: any mix of runs gives the records in time order.
#include "history/history_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Records = std::vector<HistoryRecord>;

// Idents restart at 0 on each call, so two tables built here share idents until a test renumbers
// them.
Records Times(std::initializer_list<std::uint32_t> times) {
  Records out;
  std::uint32_t ident = 0;
  for (std::uint32_t t : times) out.push_back({t, ident++, 0});
  return out;
}

// The spans point into `tables` without copying the records, so `tables` has to outlive the merge
// call. The output is sized to the sum of all the tables, empty ones included.
Records Merge(const std::vector<Records>& tables) {
  std::vector<orvan::RecordSpan> spans;
  std::size_t total = 0;
  for (const Records& t : tables) {
    spans.push_back({t.data(), t.size()});
    total += t.size();
  }
  // The 0xDEAD filler makes an output slot the merge never wrote show up as a wrong time and
  // ident.
  Records out(total, HistoryRecord{0xDEADu, 0xDEADu, 0});
  EXPECT_TRUE(orvan::MergeRecordSpans(spans.data(), spans.size(), out.data()));
  return out;
}

std::vector<std::uint32_t> TimesOf(const Records& r) {
  std::vector<std::uint32_t> t;
  for (const HistoryRecord& h : r) t.push_back(h.time);
  return t;
}

// Sorting makes the comparison independent of order: it shows that no record was lost or doubled,
// while records of equal time may come out in either order.
std::vector<std::uint32_t> IdentsOf(Records r) {
  std::vector<std::uint32_t> idents;
  for (const HistoryRecord& h : r) idents.push_back(h.ident);
  std::sort(idents.begin(), idents.end());
  return idents;
}

TEST(HistoryMerge, GivesTimeOrder) {
  struct Case {
    const char* name;
    std::vector<Records> tables;
    std::vector<std::uint32_t> times;
  };
  // In the signed difference case, 0x90000000 - 0x10 is 0x8FFFFFF0, negative as a signed number,
  // so 0x90000000 comes first. Across 2^31 the difference is only 0x20, so the larger number stays
  // the newer.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"empty tables", {Times({}), Times({})}, {}},
      {"one record", {Times({5})}, {5}},
      {"newest first", {Times({9, 7, 7, 3})}, {3, 7, 7, 9}},
      {"oldest first", {Times({1, 2, 2, 8})}, {1, 2, 2, 8}},
      {"chronology and sampling", {Times({10, 6, 2}), Times({1, 5, 9})}, {1, 2, 5, 6, 9, 10}},
      {"clock stepped back", {Times({1, 5, 3, 4, 9, 2})}, {1, 2, 3, 4, 5, 9}},
      {"alternating", {Times({4, 1, 5, 2, 6, 3})}, {1, 2, 3, 4, 5, 6}},
      {"all equal", {Times({7, 7}), Times({7})}, {7, 7, 7}},
      // The signed difference: a time past 2^31 s after another counts as older than it.
      {"signed difference", {Times({0x00000010u, 0x90000000u})}, {0x90000000u, 0x00000010u}},
      {"across 2^31", {Times({0x80000010u}), Times({0x7FFFFFF0u})}, {0x7FFFFFF0u, 0x80000010u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Records> tables = c.tables;
    // Distinct idents across tables.
    std::uint32_t ident = 0;
    // With repeated idents, a lost record could be masked by a doubled one from another table.
    for (Records& t : tables) {
      for (HistoryRecord& h : t) h.ident = ident++;
    }
    Records all;
    for (const Records& t : tables) all.insert(all.end(), t.begin(), t.end());
    const Records merged = Merge(tables);
    EXPECT_EQ(TimesOf(merged), c.times);
    // Times alone can't tell records apart when they are equal, as in 7, 7, 7.
    EXPECT_EQ(IdentsOf(merged), IdentsOf(all));
  }
}

TEST(HistoryMerge, RandomRunsAgreeWithASort) {
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    std::vector<Records> tables(1 + random() % 40);
    std::uint32_t ident = 0;
    for (Records& t : tables) {
      const std::size_t n = random() % 300;
      for (std::size_t i = 0; i < n; ++i) {
        // All times lie within 100000 s, far below 2^31, so OlderThan is a consistent order, which
        // std::sort and std::stable_sort require.
        t.push_back({1700000000u + static_cast<std::uint32_t>(random() % 100000), ident++, 0});
      }
      // About a third of the tables stay shuffled, a third run oldest first and a third newest
      // first.
      if (random() % 3 != 0) {
        std::sort(t.begin(), t.end(), orvan::OlderThan);
        if (random() % 2 == 0) std::reverse(t.begin(), t.end());
      }
    }
    Records all;
    for (const Records& t : tables) all.insert(all.end(), t.begin(), t.end());
    Records expected = all;
    std::stable_sort(expected.begin(), expected.end(), orvan::OlderThan);
    const Records merged = Merge(tables);
    EXPECT_EQ(TimesOf(merged), TimesOf(expected));
    EXPECT_EQ(IdentsOf(merged), IdentsOf(all));
  }
}

// Records in no order make thousands of runs, which are merged pairwise rather than through the
// heap; the result is the same.
TEST(HistoryMerge, ThousandsOfRunsAgreeWithASort) {
  std::mt19937 random(99);
  Records shuffled;
  // 5000 records over 3000 possible times guarantee equal times.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    shuffled.push_back({1700000000u + static_cast<std::uint32_t>(random() % 3000), i, 0});
  }
  // The single record reuses ident 0, which therefore appears twice in both ident lists compared
  // below.
  const Records merged = Merge({shuffled, Times({1700001000u}), {}});
  Records all = shuffled;
  all.push_back(Times({1700001000u})[0]);
  std::stable_sort(all.begin(), all.end(), orvan::OlderThan);
  EXPECT_EQ(TimesOf(merged), TimesOf(all));
  EXPECT_EQ(IdentsOf(merged), IdentsOf(all));
}

// Times more than 2^31 s apart make the order cyclic; the merge still writes each record once and
// stays inside its arrays (the sanitizer builds check the latter).
TEST(HistoryMerge, CyclicOrderStaysInBounds) {
  // For example, 0 is older than 0x60000000, that is older than 0xC0000000, and that is older than
  // 0 again. No time order can be expected, so only the idents are checked.
  const Records a = Times({0u, 0x60000000u, 0xC0000000u, 0x20000000u, 0x90000000u});
  const Records b = Times({0xF0000000u, 0x10000000u, 0xA0000000u});
  std::vector<Records> tables = {a, b};
  std::uint32_t ident = 0;
  for (Records& t : tables) {
    for (HistoryRecord& h : t) h.ident = ident++;
  }
  const Records merged = Merge(tables);
  EXPECT_EQ(IdentsOf(merged), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
