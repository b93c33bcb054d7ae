// The outbox on a scratch directory: order, keys kept once, the bound, state kept with the
// records, and a writer killed at random points losing nothing it committed.
#include "outbox/outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "outbox_scratch.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "test_files.h"

namespace edge {
namespace {

OutboxRecord record(const std::string& key, std::uint64_t ms, std::int64_t value = 0) {
  OutboxRecord r;
  r.key = key;
  r.station = "rtu1";
  r.metric = "History/Chronology/0x00000100";
  r.datatype = 11;
  r.value = value;
  r.timestampMs = ms;
  return r;
}

class OutboxTest : public ::testing::Test {
 protected:
  zelkmb_test::ScratchDirectory dir_{"edge-outbox"};
};

TEST_F(OutboxTest, RecordsComeOutOldestFirstAndGoOnlyWhenRemoved) {
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why)) << why;
  ASSERT_TRUE(
      box.append({record("a", 3000, 3), record("b", 1000, 1), record("c", 2000, 2)}, {}, &why));
  OutboxRecord alarm = record("d", 1500);
  alarm.datatype = 12;
  alarm.text = "PUMP1 Started";
  alarm.properties = {{"status", 0x81}, {"attribute", 2}, {"format", 1}};
  ASSERT_TRUE(box.append({alarm}, {}, &why));

  std::vector<OutboxRecord> all = box.oldest(10, {});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].key, "b");
  EXPECT_EQ(all[1].key, "d");
  EXPECT_EQ(all[1].text, "PUMP1 Started");
  EXPECT_EQ(all[1].properties, alarm.properties);
  EXPECT_EQ(all[2].key, "c");
  EXPECT_EQ(all[3].key, "a");
  EXPECT_EQ(box.stats().records, 4u);
  EXPECT_EQ(box.stats().oldestMs, 1000u);

  // Records in flight are left out of the next batch; the removed ones are gone.
  std::vector<OutboxRecord> next = box.oldest(2, {all[0].id});
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].key, "d");
  ASSERT_TRUE(box.remove({all[0].id, all[1].id}, &why)) << why;
  EXPECT_EQ(box.stats().records, 2u);
  EXPECT_EQ(box.stats().oldestMs, 2000u);
  EXPECT_EQ(box.stats().bytes, recordBytes(all[2]) + recordBytes(all[3]));
}

TEST_F(OutboxTest, AcknowledgedRecordsStayForTheReplayWindowAndGoAgainOnReplay) {
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why));
  ASSERT_TRUE(box.append({record("a", 1000), record("b", 2000), record("c", 3000)}, {}, &why));
  const std::vector<OutboxRecord> all = box.oldest(10, {});
  ASSERT_TRUE(box.acknowledge({all[0].id}, 50000, &why)) << why;
  ASSERT_TRUE(box.acknowledge({all[1].id}, 60000, &why)) << why;
  EXPECT_EQ(box.oldest(10, {}).size(), 1u);
  EXPECT_EQ(box.stats().records, 1u);
  EXPECT_EQ(box.stats().replayable, 2u);
  EXPECT_EQ(box.stats().oldestMs, 3000u);
  // Past the window of the first only: it is deleted, the second kept.
  ASSERT_TRUE(box.purge(55000, &why)) << why;
  EXPECT_EQ(box.stats().replayable, 1u);
  EXPECT_EQ(box.stats().bytes, recordBytes(all[1]) + recordBytes(all[2]));
  // The broker went away uncleanly: what it acknowledged in the window goes again.
  EXPECT_EQ(box.replay(55000, &why), 1u);
  std::vector<OutboxRecord> again = box.oldest(10, {});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].key, "b");
  EXPECT_EQ(again[1].key, "c");
  EXPECT_EQ(box.stats().records, 2u);
  EXPECT_EQ(box.stats().replayable, 0u);
}

std::vector<std::string> keysOf(const std::vector<OutboxRecord>& records) {
  std::vector<std::string> out;
  for (const OutboxRecord& r : records) out.push_back(r.key);
  return out;
}

std::set<std::int64_t> idsOf(const std::vector<OutboxRecord>& records) {
  std::set<std::int64_t> out;
  for (const OutboxRecord& r : records) out.insert(r.id);
  return out;
}

TEST_F(OutboxTest, ARunIsTheOldestStationsOwnOldestRecordsLeavingOutSkippedAndAcknowledged) {
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why));
  // Two stations recording at interleaved times, a third one not born.
  auto at = [](const std::string& station, const std::string& key, std::uint64_t ms) {
    OutboxRecord r = record(key, ms);
    r.station = station;
    return r;
  };
  ASSERT_TRUE(box.append({at("rtu1", "1a", 1000), at("rtu2", "2a", 2000), at("rtu1", "1b", 3000),
                          at("rtu2", "2b", 4000), at("rtu1", "1c", 5000), at("rtu3", "3a", 500)},
                         {}, &why));
  const std::vector<std::string> born{"rtu1", "rtu2"};
  // Unfiltered, the oldest record is rtu3's; filtered, rtu1's, with its next ones and not rtu2's.
  EXPECT_EQ(keysOf(box.nextRun(5, {})), std::vector<std::string>{"3a"});
  const std::vector<OutboxRecord> first = box.nextRun(2, {}, born);
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"1a", "1b"}));
  // In flight (skipped): the next run is rtu2's, then what is left of rtu1's.
  std::set<std::int64_t> inFlight = idsOf(first);
  const std::vector<OutboxRecord> second = box.nextRun(2, inFlight, born);
  EXPECT_EQ(keysOf(second), (std::vector<std::string>{"2a", "2b"}));
  for (std::int64_t id : idsOf(second)) inFlight.insert(id);
  EXPECT_EQ(keysOf(box.nextRun(2, inFlight, born)), std::vector<std::string>{"1c"});
  for (std::int64_t id : idsOf(box.nextRun(2, inFlight, born))) inFlight.insert(id);
  EXPECT_TRUE(box.nextRun(2, inFlight, born).empty());
  // Acknowledged records (kept for the replay window) are in no run.
  ASSERT_TRUE(box.acknowledge({first[0].id, first[1].id}, 9000, &why)) << why;
  EXPECT_EQ(keysOf(box.nextRun(10, {}, {"rtu1"})), std::vector<std::string>{"1c"});
  EXPECT_EQ(box.stats().oldestMs, 500u);
}

TEST_F(OutboxTest, OlderRecordsOfAStationNotBornBeyondTheScanStillLeaveTheOldestBornStation) {
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why));
  // More records of an offline station, older than every other, than the scan in time order
  // reads: the oldest of the born stations is then found by station.
  std::vector<OutboxRecord> old;
  for (std::size_t i = 0; i < Outbox::kOldestScan + 100; ++i) {
    old.push_back(record("3-" + std::to_string(i), 100 + i));
    old.back().station = "rtu3";
  }
  ASSERT_TRUE(box.append(old, {}, &why)) << why;
  std::vector<OutboxRecord> later{record("2a", 900000), record("1a", 950000), record("2b", 990000)};
  later[0].station = later[2].station = "rtu2";
  ASSERT_TRUE(box.append(later, {}, &why)) << why;
  const std::vector<std::string> born{"rtu1", "rtu2"};
  const std::vector<OutboxRecord> first = box.nextRun(10, {}, born);
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"2a", "2b"}));
  EXPECT_EQ(keysOf(box.nextRun(10, idsOf(first), born)), std::vector<std::string>{"1a"});
  std::set<std::int64_t> all = idsOf(first);
  for (std::int64_t id : idsOf(box.nextRun(10, all, born))) all.insert(id);
  EXPECT_TRUE(box.nextRun(10, all, born).empty());
  EXPECT_EQ(box.nextRun(10, {}).front().key, "3-0");
}

TEST_F(OutboxTest, AFileOfTheEarlierLayoutIsReadAndServed) {
  // The layout before the partial indexes: full indexes on the time and on acked_ms.
  const std::string path = (std::filesystem::path(dir_.path()) / "outbox.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT UNIQUE,"
                   " station TEXT, metric TEXT, datatype INTEGER, value INTEGER, text TEXT,"
                   " properties TEXT, timestamp_ms INTEGER, bytes INTEGER, acked_ms INTEGER);"
                   "CREATE INDEX outbox_time ON outbox (timestamp_ms, id);"
                   "CREATE INDEX outbox_acked ON outbox (acked_ms);"
                   "INSERT INTO outbox (key, station, metric, datatype, value, text, properties,"
                   " timestamp_ms, bytes) VALUES ('k1', 'rtu1', 'm', 11, 7, '', '', 1000, 60),"
                   " ('k2', 'rtu1', 'm', 11, 8, '', '', 2000, 60);"
                   "UPDATE outbox SET acked_ms = 5000 WHERE key = 'k1';",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why)) << why;
  EXPECT_EQ(keysOf(box.oldest(10, {})), std::vector<std::string>{"k2"});
  EXPECT_EQ(keysOf(box.nextRun(10, {})), std::vector<std::string>{"k2"});
  EXPECT_EQ(box.stats().records, 1u);
  EXPECT_EQ(box.stats().replayable, 1u);
  EXPECT_EQ(box.replay(4000, &why), 1u);
  EXPECT_EQ(keysOf(box.nextRun(10, {})), (std::vector<std::string>{"k1", "k2"}));
}

TEST_F(OutboxTest, ARecordWithAKeyAlreadyStoredIsKeptOnce) {
  Outbox box;
  std::string why;
  ASSERT_TRUE(box.open(dir_.path(), 0, &why));
  ASSERT_TRUE(box.append({record("k1", 1000, 5)}, {}, &why));
  ASSERT_TRUE(box.append({record("k1", 1000, 5), record("k2", 1000, 6)}, {}, &why));
  EXPECT_EQ(box.oldest(10, {}).size(), 2u);
  EXPECT_EQ(box.stats().records, 2u);
}

TEST_F(OutboxTest, StateAndRecordsSurviveAReopen) {
  std::string why;
  {
    Outbox box;
    ASSERT_TRUE(box.open(dir_.path(), 0, &why));
    ASSERT_TRUE(box.append({record("k1", 1000)}, {{"pos/rtu1/1", "1709290800"}}, &why));
  }
  Outbox again;
  ASSERT_TRUE(again.open(dir_.path(), 0, &why));
  EXPECT_EQ(again.state("pos/rtu1/1", "0"), "1709290800");
  EXPECT_EQ(again.state("pos/rtu1/2", "0"), "0");
  EXPECT_EQ(again.stats().records, 1u);
  EXPECT_EQ(again.stats().bytes, recordBytes(record("k1", 1000)));
}

TEST_F(OutboxTest, FullAtItsBoundAndFreeAgainOnceRecordsAreAcknowledged) {
  Outbox box;
  std::string why;
  const std::uint64_t one = recordBytes(record("k0", 0));
  ASSERT_TRUE(box.open(dir_.path(), 3 * one, &why));
  ASSERT_TRUE(box.append({record("k0", 0), record("k1", 1)}, {}, &why));
  EXPECT_FALSE(box.full());
  // append (the alarms) is not cut: the bound stops the next download.
  ASSERT_TRUE(box.append({record("k2", 2), record("k3", 3)}, {}, &why));
  EXPECT_TRUE(box.full());
  EXPECT_EQ(box.stats().records, 4u);
  const std::vector<OutboxRecord> two = box.oldest(2, {});
  ASSERT_TRUE(box.remove({two[0].id, two[1].id}, &why));
  EXPECT_FALSE(box.full());
}

TEST_F(OutboxTest, ADownloadIsCutAtTheBoundWithTheStateOfWhatWasTaken) {
  Outbox box;
  std::string why;
  const std::uint64_t one = recordBytes(record("k0", 0));
  ASSERT_TRUE(box.open(dir_.path(), 3 * one + one / 2, &why));
  std::vector<std::size_t> asked;
  const auto state = [&](std::size_t n) {
    asked.push_back(n);
    return std::vector<StateUpdate>{{"position", std::to_string(n)}};
  };
  std::vector<OutboxRecord> download;
  for (int i = 0; i < 6; ++i) download.push_back(record("k" + std::to_string(i), i));
  // Below the bound until the fourth record: that one is the last stored, past it by less than
  // one record.
  std::size_t taken = 99;
  ASSERT_TRUE(box.appendWithin(download, state, &taken, &why)) << why;
  EXPECT_EQ(taken, 4u);
  EXPECT_EQ(asked, std::vector<std::size_t>{4});
  EXPECT_EQ(box.state("position", ""), "4");
  EXPECT_EQ(box.stats().records, 4u);
  EXPECT_EQ(box.stats().bytes, 4 * one);
  EXPECT_TRUE(box.full());
  // Full: nothing more is taken, the state says so.
  ASSERT_TRUE(box.appendWithin({download[4], download[5]}, state, &taken, &why)) << why;
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(box.state("position", ""), "0");
  EXPECT_EQ(box.stats().records, 4u);
  // Alarms go past the bound (append is not bounded).
  ASSERT_TRUE(box.append({record("ka", 9)}, {}, &why)) << why;
  EXPECT_EQ(box.stats().records, 5u);
  // Room again: a record already stored costs nothing, the next ones fill up to the bound.
  const std::vector<OutboxRecord> oldest = box.oldest(3, {});
  ASSERT_TRUE(box.remove({oldest[0].id, oldest[1].id, oldest[2].id}, &why)) << why;
  ASSERT_EQ(box.stats().bytes, 2 * one);  // k3 and the alarm
  ASSERT_TRUE(box.appendWithin({download[3], download[4], download[5]}, state, &taken, &why));
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(box.stats().records, 4u);
  EXPECT_EQ(box.stats().bytes, 4 * one);
  // Unbounded, everything is taken.
  Outbox unbounded;
  zelkmb_test::ScratchDirectory other{"edge-outbox-unbounded"};
  ASSERT_TRUE(unbounded.open(other.path(), 0, &why));
  ASSERT_TRUE(unbounded.appendWithin(download, state, &taken, &why));
  EXPECT_EQ(taken, download.size());
}

TEST_F(OutboxTest, AFileThatCannotBeCreatedIsNamed) {
  Outbox box;
  std::string why;
  const std::string blocker = dir_.path() + "/file";
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(box.open(blocker + "/state", 0, &why));
  EXPECT_NE(why.find("file"), std::string::npos) << why;
}

// The writer helper (edge_outbox_writer) appends batches of records with their position in one
// transaction and removes older batches as a broker's acknowledgements would; it is killed at a
// random point. The file then holds exactly the batches after the last removal up to the
// position, each whole.
TEST_F(OutboxTest, AWriterKilledAtRandomPointsLosesNothingItCommitted) {
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> target(3, 60);
  for (int round = 0; round < 10; ++round) {
    const std::string dir = dir_.path() + "/round" + std::to_string(round);
    const plat::Handle child = plat::startProcess({outboxWriterPath(), dir});
    ASSERT_NE(child, plat::kInvalidHandle);
    const long wanted = target(random);
    // Wait (real time, bounded) until the writer has committed some batches.
    const std::uint32_t start = plat::tickCount();
    long position = 0;
    while (position < wanted && plat::tickCount() - start < 60000) {
      position = readPosition(dir);
      if (position < wanted) plat::sleepMs(1);
    }
    ASSERT_TRUE(plat::terminateProcess(child));
    int status = 0;
    plat::waitForProcess(child, 10000, &status);
    plat::closeHandle(child);
    ASSERT_GE(position, wanted) << "the writer did not get going";

    Outbox box;
    std::string why;
    ASSERT_TRUE(box.open(dir, 0, &why)) << why;
    const long committed = std::stol(box.state("position", "0"));
    ASSERT_GE(committed, wanted);
    // The writer removes batch n - 2 once batch n is in: what is left is the last two or three
    // batches up to the position, each whole, and nothing beyond it.
    std::map<long, int> perBatch;
    for (const OutboxRecord& r : box.oldest(100000, {})) perBatch[std::stol(r.key)]++;
    ASSERT_FALSE(perBatch.empty());
    EXPECT_EQ(perBatch.rbegin()->first, committed) << "round " << round;
    EXPECT_GE(perBatch.begin()->first, committed - 2) << "round " << round;
    std::set<std::string> expected;
    for (long batch = perBatch.begin()->first; batch <= committed; ++batch)
      for (int i = 0; i < kWriterBatch; ++i) expected.insert(writerKey(batch, i));
    std::set<std::string> keys;
    for (const OutboxRecord& r : box.oldest(100000, {})) keys.insert(r.key);
    EXPECT_EQ(keys, expected) << "round " << round << ": position " << committed;
    EXPECT_EQ(box.stats().records, expected.size());
  }
}

}  // namespace
}  // namespace edge
