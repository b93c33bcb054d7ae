// The outbox losing power at each file operation of a workload as the node uses it (appends of
// records with their positions, acknowledgements, purges, removals, a replay, checkpoints,
// reopens): reopened, it holds what it held after the last operation that returned, or after the
// one the cut interrupted, exactly, and an operation that returned true is never undone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "outbox/outbox.h"
#include "power_cut_vfs.h"
#include "test_files.h"

namespace edge {
namespace {

using edge_test::kEverythingWritten;
using edge_test::kSyncedOnly;
using edge_test::PowerCutDisk;

constexpr std::uint64_t kBaseMs = 1704067200000;  // the records' times start here
constexpr std::uint64_t kFirstAckMs = kBaseMs + 100000;
constexpr std::uint64_t kSecondAckMs = kBaseMs + 130000;
constexpr std::uint64_t kLastAckMs = kBaseMs + 200000;

// The outbox's rows (every column, acknowledged ones too) and its state, as one reader sees them.
struct Contents {
  std::vector<std::vector<std::string>> rows;  // by id: id, key, ..., acked_ms
  std::map<std::string, std::string> state;
  bool operator==(const Contents& o) const { return rows == o.rows && state == o.state; }
};

std::string describe(const Contents& c) {
  std::size_t acked = 0;
  for (const auto& row : c.rows) acked += row.back() != "NULL";
  std::ostringstream out;
  out << c.rows.size() - acked << " waiting, " << acked << " acknowledged, state {";
  for (const auto& [key, value] : c.state) out << key << "=" << value << " ";
  out << "}";
  return out.str();
}

// Reads dir's outbox through the default VFS, with its integrity check ("" when none).
Contents readOutbox(const std::string& dir, std::string* integrity = nullptr) {
  Contents c;
  const std::string path = dir + "/outbox.db";
  if (!std::filesystem::exists(path)) return c;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return c;
  }
  auto query = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) row(s);
    sqlite3_finalize(s);
  };
  auto text = [](sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
  };
  if (integrity)
    query("PRAGMA integrity_check", [&](sqlite3_stmt* s) { *integrity += text(s, 0); });
  query("SELECT * FROM outbox ORDER BY id", [&](sqlite3_stmt* s) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) row.push_back(text(s, i));
    c.rows.push_back(std::move(row));
  });
  query("SELECT key, value FROM history_state",
        [&](sqlite3_stmt* s) { c.state[text(s, 0)] = text(s, 1); });
  sqlite3_close(db);
  return c;
}

std::string historyKey(int table, int t) {
  return "rtu1/" + std::to_string(table) + "/" + std::to_string(t) + "/256/0";
}
std::string alarmKey(int n) {
  return "rtu1/alarm/" + std::to_string(n) + "/" + std::to_string(n % 7);
}

// Records t = from .. to - 1 of a table, one a second.
std::vector<OutboxRecord> historyRecords(int table, int from, int to) {
  std::vector<OutboxRecord> out;
  for (int t = from; t < to; ++t) {
    OutboxRecord r;
    r.key = historyKey(table, t);
    r.station = "rtu1";
    r.metric = table < 3 ? "History/Chronology/0x00008100" : "History/Sampling/3/0x0100";
    r.datatype = 3;
    r.value = t * 7 - 1000;
    r.timestampMs = kBaseMs + static_cast<std::uint64_t>(t) * 1000;
    out.push_back(r);
  }
  return out;
}

std::vector<OutboxRecord> alarmRecords(int from, int to) {
  std::vector<OutboxRecord> out;
  for (int n = from; n < to; ++n) {
    OutboxRecord r;
    r.key = alarmKey(n);
    r.station = "rtu1";
    r.metric = "Alarms/" + std::to_string(n % 7);
    r.datatype = 12;
    r.text = "PUMP" + std::to_string(n) + " Started 01/01/24 00:0" + std::to_string(n) + ":00";
    r.properties = {{"status", 0x80 | n}, {"attribute", n}};
    r.timestampMs = kBaseMs + static_cast<std::uint64_t>(n) * 60000;
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> historyKeys(int table, int from, int to) {
  std::vector<std::string> out;
  for (int t = from; t < to; ++t) out.push_back(historyKey(table, t));
  return out;
}

std::vector<std::string> alarmKeys(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n < to; ++n) out.push_back(alarmKey(n));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The workload's outbox, opened through the disk; record ids come from the run without a cut.
struct Rig {
  std::string dir;
  std::string vfs;
  const std::map<std::string, std::int64_t>& ids;
  std::unique_ptr<Outbox> box;

  std::vector<std::int64_t> idsOf(const std::vector<std::string>& keys) const {
    std::vector<std::int64_t> out;
    for (const std::string& key : keys) out.push_back(ids.at(key));
    return out;
  }
  bool open() {
    box = std::make_unique<Outbox>();
    std::string why;
    return box->open(dir, 0, &why, vfs);
  }
  bool reopen() {
    box.reset();
    return open();
  }
  bool append(const std::vector<OutboxRecord>& records, const std::vector<StateUpdate>& state) {
    std::string why;
    return box->append(records, state, &why);
  }
  bool acknowledge(const std::vector<std::string>& keys, std::uint64_t nowMs) {
    std::string why;
    return box->acknowledge(idsOf(keys), nowMs, &why);
  }
  bool remove(const std::vector<std::string>& keys) {
    std::string why;
    return box->remove(idsOf(keys), &why);
  }
  bool purge(std::uint64_t beforeMs) {
    std::string why;
    return box->purge(beforeMs, &why);
  }
  bool replay(std::uint64_t sinceMs, std::uint64_t expected) {
    std::string why;
    return box->replay(sinceMs, &why) == expected && why.empty();
  }
  // A checkpoint by a second connection, as an automatic one would run.
  bool checkpoint(const char* mode) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2((dir + "/outbox.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                              vfs.c_str()) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, (std::string("PRAGMA wal_checkpoint(") + mode + ")").c_str(),
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
};

struct Step {
  const char* name;
  std::function<bool(Rig&)> run;
};

const std::vector<Step>& Workload() {
  static const std::vector<Step> steps = {
      {"open", [](Rig& r) { return r.open(); }},
      {"append table 1",
       [](Rig& r) {
         return r.append(historyRecords(1, 0, 40), {{"position/rtu1/1", "39"}});
       }},
      {"append alarms",
       [](Rig& r) {
         return r.append(alarmRecords(0, 3), {{"alarms/rtu1", "3/2"}});
       }},
      {"append table 3 (pages)",
       [](Rig& r) {
         return r.append(historyRecords(3, 0, 250), {{"position/rtu1/3", "249"}});
       }},
      {"append table 1 again, 10 already stored",
       [](Rig& r) {
         return r.append(historyRecords(1, 30, 70), {{"position/rtu1/1", "69"}});
       }},
      {"acknowledge table 1's first 30",
       [](Rig& r) { return r.acknowledge(historyKeys(1, 0, 30), kFirstAckMs); }},
      {"acknowledge table 3's first 100",
       [](Rig& r) { return r.acknowledge(historyKeys(3, 0, 100), kSecondAckMs); }},
      {"purge the first acknowledgements", [](Rig& r) { return r.purge(kFirstAckMs + 1); }},
      {"checkpoint", [](Rig& r) { return r.checkpoint("PASSIVE"); }},
      {"replay the second acknowledgements", [](Rig& r) { return r.replay(kSecondAckMs, 100); }},
      {"reopen", [](Rig& r) { return r.reopen(); }},
      {"remove alarms and table 1's 30..39",
       [](Rig& r) { return r.remove(alarmKeys(0, 3) + historyKeys(1, 30, 40)); }},
      {"append more alarms",
       [](Rig& r) {
         return r.append(alarmRecords(3, 5), {{"alarms/rtu1", "5/4"}});
       }},
      {"checkpoint and truncate the WAL", [](Rig& r) { return r.checkpoint("TRUNCATE"); }},
      {"acknowledge everything",
       [](Rig& r) {
         return r.acknowledge(historyKeys(1, 40, 70) + historyKeys(3, 0, 250) + alarmKeys(3, 5),
                              kLastAckMs);
       }},
      {"purge everything", [](Rig& r) { return r.purge(kLastAckMs + 1); }},
      {"append table 2",
       [](Rig& r) {
         return r.append(historyRecords(2, 0, 20), {{"position/rtu1/2", "19"}});
       }},
      {"close and reopen", [](Rig& r) { return r.reopen(); }},
      {"close",
       [](Rig& r) {
         r.box.reset();
         return true;
       }},
  };
  return steps;
}

// The run without a cut: the outbox's contents after each step (before: after[0], empty), the
// record ids, and the operations the workload does.
struct Reference {
  std::vector<Contents> after;
  std::map<std::string, std::int64_t> ids;
  std::uint64_t operations = 0;
};

struct CutCase {
  const char* name;
  double reached;  // the chance each change since its file's last sync reached the disk
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

// Where the power went: the step that was running, and whether it still returned true (a cut
// after its commit, in a checkpoint of its own).
struct Cut {
  std::size_t step = 0;
  bool returned = false;
};

// Every connection opened while the extension is registered checkpoints its WAL on its own every
// kAutoPages pages (the default, 1000, would take thousands of records), so that appends whose
// commit starts a checkpoint, as the node's do now and then, are in the workload. The open sets
// the default after the extensions have run: the limit is set again as each statement starts.
constexpr int kAutoPages = 16;
int checkpointOften(unsigned, void*, void* statement, void*) {
  sqlite3_wal_autocheckpoint(sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)), kAutoPages);
  return 0;
}
int checkpointOftenExtension(sqlite3* db, char**, const sqlite3_api_routines*) {
  return sqlite3_trace_v2(db, SQLITE_TRACE_STMT, checkpointOften, nullptr);
}

class OutboxPowerCutTest : public ::testing::TestWithParam<CutCase> {
 protected:
  static void SetUpTestSuite() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(checkpointOftenExtension));
  }
  static void TearDownTestSuite() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(checkpointOftenExtension));
  }
  void SetUp() override {
    Rig rig{dir_.path() + "/reference", disk_.name(), reference_.ids, nullptr};
    reference_.after.push_back(readOutbox(rig.dir));
    for (const Step& step : Workload()) {
      ASSERT_TRUE(step.run(rig)) << step.name;
      reference_.after.push_back(readOutbox(rig.dir));
      for (const auto& row : reference_.after.back().rows)
        reference_.ids[row[1]] = std::stoll(row[0]);
    }
    reference_.operations = disk_.operations();
    std::string why;
    ASSERT_TRUE(disk_.restore(kSyncedOnly, 0, &why)) << why;
    // The workload leaves some records and state: the comparisons below are not of empty sets.
    ASSERT_EQ(reference_.after.back().rows.size(), 20u);
    ASSERT_EQ(reference_.after.back().state.size(), 4u);
  }

  // Runs the workload in dir until its n-th operation loses the power.
  void RunUntilTheCut(const std::string& dir, std::uint64_t n, Cut* cut) {
    const std::vector<Step>& steps = Workload();
    Rig rig{dir, disk_.name(), reference_.ids, nullptr};
    disk_.cutAt(n);
    for (cut->step = 0; cut->step < steps.size(); ++cut->step) {
      cut->returned = steps[cut->step].run(rig);
      if (disk_.powerLost()) return;
      ASSERT_TRUE(cut->returned) << steps[cut->step].name << " failed with the power on";
    }
    FAIL() << "the workload did fewer operations";
  }

  // The outbox reopened after the cut (the power back, no cut): what it holds, and that it works.
  // True when it holds what it held after the interrupted step.
  bool CheckReopened(const std::string& dir, const Cut& cut, const std::string& during) {
    Outbox box;
    std::string why;
    if (!box.open(dir, 0, &why, disk_.name())) {
      ADD_FAILURE() << during << ": " << why;
      return false;
    }
    std::string integrity;
    const Contents now = readOutbox(dir, &integrity);
    EXPECT_EQ(integrity, "ok") << during;
    const Contents& before = reference_.after[cut.step];
    const Contents& after = reference_.after[cut.step + 1];
    if (cut.returned)
      EXPECT_TRUE(now == after) << during << ": holds " << describe(now) << ", not "
                                << describe(after);
    else
      EXPECT_TRUE(now == before || now == after)
          << during << ": holds " << describe(now) << ", neither " << describe(before) << " nor "
          << describe(after);
    std::uint64_t acked = 0, bytes = 0;
    for (const auto& row : now.rows) {
      acked += row.back() != "NULL";
      bytes += std::stoull(row[9]);
    }
    EXPECT_EQ(box.stats().records, now.rows.size() - acked) << during;
    EXPECT_EQ(box.stats().replayable, acked) << during;
    EXPECT_EQ(box.stats().bytes, bytes) << during;
    EXPECT_TRUE(box.append(historyRecords(4, 0, 1), {}, &why)) << during << ": " << why;
    return now == after && !(before == after);
  }

  zelkmb_test::ScratchDirectory dir_{"edge-outbox-power"};
  PowerCutDisk disk_{"edge-outbox-power-cut"};
  Reference reference_;
};

// For every n: the workload runs until its n-th file operation loses the power; the files are
// put back as the disk held them and the outbox is reopened (power on). Then:
// - it opens, and PRAGMA integrity_check says ok;
// - its rows (every column, ids and acknowledgement times included) and its state are exactly
//   those after the last step that returned (every append that returned true is there, its
//   records with their state), or exactly those after the step the cut interrupted (that step's
//   append is there whole, or not at all); the latter when the interrupted step returned true;
// - so a record acknowledged by a step that returned is still acknowledged with its time, or
//   gone once a purge returned; it waits again only after a replay that returned or was cut;
// - its counters agree with its rows, and it takes a new append.
TEST_P(OutboxPowerCutTest, ReopenedAfterACutAtEachOperationItHoldsWhatItsLastOperationsLeft) {
  const CutCase& c = GetParam();
  ASSERT_GT(reference_.operations, 50u);
  int completed = 0, returned = 0;
  for (std::uint64_t n = 1; n <= reference_.operations; ++n) {
    const std::string dir = dir_.path() + "/cut" + std::to_string(n);
    const std::string at = "cut at operation " + std::to_string(n);
    Cut cut;
    RunUntilTheCut(dir, n, &cut);
    ASSERT_FALSE(HasFailure()) << at;
    std::string why;
    ASSERT_TRUE(disk_.restore(c.reached, static_cast<std::uint32_t>(n), &why)) << why;
    const std::string during = at + ", during \"" + Workload()[cut.step].name + "\" (" +
                               (cut.returned ? "returned true" : "failed") + ")";
    completed += CheckReopened(dir, cut, during);
    returned += cut.returned;
    ASSERT_FALSE(HasFailure());
    // The reopened outbox's files as they are: nothing tracked any more.
    disk_.forget();
    std::filesystem::remove_all(dir);
  }
  std::printf(
      "[ figures  ] %s: %llu cuts, %d in a step that still returned true, %d left the "
      "interrupted step's work\n",
      c.name, static_cast<unsigned long long>(reference_.operations), returned, completed);
}

INSTANTIATE_TEST_SUITE_P(AfterTheCut, OutboxPowerCutTest,
                         ::testing::Values(CutCase{"SyncedOnly", kSyncedOnly},
                                           CutCase{"TornHalfReached", 0.5},
                                           CutCase{"TornMostReached", 0.9},
                                           CutCase{"EverythingWritten", kEverythingWritten}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace edge
