// Download positions: their stored text, the since of the next download, the records left out
// because they were taken, the keys, and the position after a download cut at any record.
#include "history/history_position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace edge {
namespace {

constexpr std::uint32_t T = 1709290800u;  // a second of the position
constexpr std::uint32_t A = 0x00030400u;  // digital chronology, address 0x400
constexpr std::uint32_t B = 0x00030401u;  // and 0x401
constexpr std::uint32_t L = 0x00038100u;  // analog chronology, address 0x100
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

StationConfig rtu1() {
  StationConfig st;
  st.name = "rtu1";
  return st;
}

std::string key(std::uint32_t time, std::uint32_t ident, int n) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", ident);
  return "rtu1/1/" + std::to_string(time) + "/" + id + "/" + std::to_string(n);
}

std::vector<std::string> keysOf(const NewRecords& fresh) {
  std::vector<std::string> out;
  for (const OutboxRecord& r : fresh.outbox) out.push_back(r.key);
  return out;
}

TEST(HistoryPositionTest, StoredTextReadBackAndTheOlderForms) {
  struct Case {
    const char* text;
    std::uint32_t time;
    std::size_t taken;    // (ident, value) entries
    const char* written;  // positionText of what was read
  } cases[] = {
      {"", 0, 0, "0 taken"},
      {"0", 0, 0, "0 taken"},
      {"1709290800", T, 0, "1709290800 taken"},  // the older form: that second again
      {"1709290800 taken", T, 0, "1709290800 taken"},
      {"1709290800 taken 0x00030400=1*2 0x00038100=-5*1", T, 2,
       "1709290800 taken 0x00030400=1*2 0x00038100=-5*1"},
      {"1709290800 taken 0x00038100=-5*1 0x00030400=1*2", T, 2,
       "1709290800 taken 0x00030400=1*2 0x00038100=-5*1"},
      // A time with a list that does not read: the second is taken again, none left out.
      {"1709290800 taken 0x00030400=1", T, 0, "1709290800 taken"},
      {"1709290800 taken 0x00030400=1*0", T, 0, "1709290800 taken"},
      {"1709290800 taken 30400=1*1", T, 0, "1709290800 taken"},
      {"1709290800 taken 0x00030400=x*1", T, 0, "1709290800 taken"},
      {"1709290800 later", T, 0, "1709290800 taken"},
      // No time: the table from its beginning.
      {"abc", 0, 0, "0 taken"},
      {"-5", 0, 0, "0 taken"},
      {"1709290800x", 0, 0, "0 taken"},
      {"99999999999", 0, 0, "0 taken"},
  };
  for (const Case& c : cases) {
    const HistoryPosition p = positionOf(c.text);
    EXPECT_EQ(p.time, c.time) << c.text;
    EXPECT_EQ(p.taken.size(), c.taken) << c.text;
    EXPECT_EQ(positionText(p), c.written) << c.text;
  }
}

TEST(HistoryPositionTest, ADownloadStartsOneSecondBeforeThePosition) {
  EXPECT_EQ(downloadSince(positionOf("0")), 0u);
  EXPECT_EQ(downloadSince(positionOf("1")), 0u);
  EXPECT_EQ(downloadSince(positionOf("1709290800")), T - 1);
  EXPECT_EQ(downloadSince(positionOf("1709290800 taken 0x00030400=1*1")), T - 1);
}

TEST(HistoryPositionTest, RecordsLeftOutKeysAndThePositionAfter) {
  struct Case {
    const char* what;
    const char* before;
    std::vector<HistoryRecord> download;  // in the library's order
    std::size_t stored;                   // the first n of the new records stored
    std::vector<std::string> keys;        // of the new records, time order
    const char* after;
  } cases[] = {
      {"a first download: equal records of one second told apart",
       "0",
       {{T, A, 1}, {T, A, 0}, {T + 30, B, 1}},
       kAll,
       {key(T, A, 0), key(T, A, 1), key(T + 30, B, 0)},
       "1709290830 taken 0x00030401=1*1"},
      {"records written later in the position's second come, after those taken",
       "1709290800 taken 0x00030400=1*1",
       {{T, A, 1}, {T, A, 0}, {T, B, 1}, {T + 30, A, 1}},
       kAll,
       {key(T, A, 1), key(T, B, 0), key(T + 30, A, 0)},
       "1709290830 taken 0x00030400=1*1"},
      {"nothing new in the position's second: nothing stored",
       "1709290800 taken 0x00030400=1*1 0x00030401=0*1",
       {{T, B, 0}, {T, A, 1}},
       kAll,
       {},
       "1709290800 taken 0x00030400=1*1 0x00030401=0*1"},
      {"taken records counted by value: the library's order among them does not matter",
       "1709290800 taken 0x00030400=0*1 0x00030400=1*1",
       {{T, A, 0}, {T, A, 1}, {T, A, 1}},
       kAll,
       {key(T, A, 2)},
       "1709290800 taken 0x00030400=0*1 0x00030400=1*2"},
      {"a taken record the ring no longer holds takes nothing else out",
       "1709290800 taken 0x00030400=1*1 0x00030401=1*1",
       {{T, B, 1}, {T, B, 0}},
       kAll,
       {key(T, B, 1)},
       "1709290800 taken 0x00030400=1*1 0x00030401=0*1 0x00030401=1*1"},
      {"a position of the older form: its second is taken again with the same keys",
       "1709290800",
       {{T, A, 1}, {T, A, 0}, {T + 5, B, 1}},
       kAll,
       {key(T, A, 0), key(T, A, 1), key(T + 5, B, 0)},
       "1709290805 taken 0x00030401=1*1"},
      {"the older form cut in its second",
       "1709290800",
       {{T, A, 1}, {T, A, 0}, {T + 5, B, 1}},
       1,
       {key(T, A, 0), key(T, A, 1), key(T + 5, B, 0)},
       "1709290800 taken 0x00030400=1*1"},
      {"a cut in the middle of a second",
       "0",
       {{T, A, 1}, {T + 30, A, 1}, {T + 30, B, 0}, {T + 30, A, 0}},
       3,
       {key(T, A, 0), key(T + 30, A, 0), key(T + 30, B, 0), key(T + 30, A, 1)},
       "1709290830 taken 0x00030400=1*1 0x00030401=0*1"},
      {"a cut at a second's end",
       "0",
       {{T, A, 1}, {T + 30, A, 1}},
       1,
       {key(T, A, 0), key(T + 30, A, 0)},
       "1709290800 taken 0x00030400=1*1"},
      {"nothing stored: the position stays",
       "1709290800 taken 0x00030400=1*1",
       {{T + 30, A, 0}},
       0,
       {key(T + 30, A, 0)},
       "1709290800 taken 0x00030400=1*1"},
      {"records out of time order: keys in the download's order, stored in time order",
       "0",
       {{T + 30, A, 1}, {T, L, 7}, {T + 30, A, 0}, {T + 10, B, 1}},
       2,
       {key(T, L, 0), key(T + 10, B, 0), key(T + 30, A, 0), key(T + 30, A, 1)},
       "1709290810 taken 0x00030401=1*1"},
      {"records dated before the position (a clock set back) do not move it back",
       "1709290800 taken 0x00030400=1*1",
       {{T - 600, A, 0}, {T - 300, A, 1}},
       kAll,
       {key(T - 600, A, 0), key(T - 300, A, 0)},
       "1709290800 taken 0x00030400=1*1"},
  };
  for (const Case& c : cases) {
    const HistoryPosition before = positionOf(c.before);
    const NewRecords fresh = newRecords(rtu1(), 1, c.download.data(),
                                        static_cast<std::int32_t>(c.download.size()), before);
    EXPECT_EQ(keysOf(fresh), c.keys) << c.what;
    ASSERT_EQ(fresh.history.size(), fresh.outbox.size()) << c.what;
    for (std::size_t i = 0; i < fresh.history.size(); ++i)
      EXPECT_EQ(fresh.outbox[i].timestampMs, fresh.history[i].time * 1000ull) << c.what;
    EXPECT_EQ(positionText(positionAfter(before, fresh.history, c.stored)), c.after) << c.what;
  }
}

// A table's records in the order a download may give them: the library orders by time only, so
// equal records of one second may come in another order each time.
std::vector<HistoryRecord> ring(bool reversedSeconds, bool oneMore) {
  std::vector<HistoryRecord> r = {{T, A, 1},      {T, A, 0},      {T, B, 1},      {T + 30, A, 1},
                                  {T + 30, A, 1}, {T + 30, A, 0}, {T + 30, L, 9}, {T + 60, B, 0}};
  if (oneMore) r.push_back({T + 60, B, 0});  // written later in the newest second
  if (reversedSeconds) {
    std::vector<HistoryRecord> out;
    for (std::size_t i = r.size(); i-- > 0;) out.push_back(r[i]);
    std::stable_sort(out.begin(), out.end(), [](const HistoryRecord& a, const HistoryRecord& b) {
      return a.time < b.time;
    });
    return out;
  }
  return r;
}

TEST(HistoryPositionTest, ADownloadCutAtAnyRecordGoesOnWithEveryRecordOnce) {
  const StationConfig st = rtu1();
  const std::vector<HistoryRecord> first = ring(false, false);
  const HistoryPosition start = positionOf("0");
  const NewRecords all =
      newRecords(st, 1, first.data(), static_cast<std::int32_t>(first.size()), start);
  for (std::size_t cut = 0; cut <= first.size(); ++cut) {
    std::multiset<std::string> stored;
    std::map<std::string, std::int32_t> valueOf;
    for (std::size_t i = 0; i < cut; ++i) {
      stored.insert(all.outbox[i].key);
      valueOf[all.outbox[i].key] = static_cast<std::int32_t>(all.outbox[i].value);
    }
    // The position over the stored records, read back as the next download finds it; that
    // download meets the equal records of each second in the other order, and one record more.
    const HistoryPosition position =
        positionOf(positionText(positionAfter(start, all.history, cut)));
    std::vector<HistoryRecord> next;
    for (const HistoryRecord& h : ring(true, true))
      if (h.time > downloadSince(position)) next.push_back(h);
    const NewRecords rest =
        newRecords(st, 1, next.data(), static_cast<std::int32_t>(next.size()), position);
    for (const OutboxRecord& r : rest.outbox) {
      stored.insert(r.key);
      valueOf[r.key] = static_cast<std::int32_t>(r.value);
    }
    // Every record of the RTU once (its time, ident and value), each under a key of its own.
    const auto record = [](const std::string& k) { return k.substr(0, k.rfind('/')); };
    std::multiset<std::pair<std::string, std::int32_t>> got, want;
    for (const auto& [k, v] : valueOf) got.insert({record(k), v});
    for (const HistoryRecord& h : ring(false, true))
      want.insert({record(key(h.time, h.ident, 0)), h.value});
    EXPECT_EQ(stored.size(), first.size() + 1) << "cut at " << cut;
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size())
        << "cut at " << cut;
    EXPECT_EQ(got, want) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace edge
