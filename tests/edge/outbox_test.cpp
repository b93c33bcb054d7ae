// The outbox on a scratch directory: order, keys kept once, the bound, state kept with the
// records, and a writer killed at random points losing nothing it committed.
#include "outbox/outbox.h"

#include <gtest/gtest.h>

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
