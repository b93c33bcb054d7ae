// Several processes write one timestamp file at the same time: every key and every value arrives,
// none is lost to a concurrent key addition or resize, none is mixed with another RTU's.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "history/timestamp_file.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

std::string HelperPath() {
  return ProgramDirectory() + TIMESTAMPS_HELPER_FILE;
}

// Holds "<name>-go" while the writers start; releases it once every writer holds its
// "<name>-ready-<tag>" mutex. Polls on the real clock (children start in real time), with a
// real-time bound against a hung child.
bool ReleaseWhenAllWait(const std::string& name, const std::vector<std::string>& tags,
                        plat::NamedMutex& go) {
  const std::uint32_t start = plat::tickCount();
  for (const std::string& tag : tags) {
    plat::NamedMutex ready(name + "-ready-" + tag);
    while (ready.wait(0)) {  // free: that writer has not got there yet
      ready.release();
      if (plat::tickCount() - start > 60000) return false;
      plat::sleepMs(2);
    }
  }
  return go.release();
}

using TimestampProcessesTest = TimestampTest;

TEST_F(TimestampProcessesTest, ThreeWritersAtOnceLoseNoKeyAndMixNoValue) {
  // 252 RTUs already there (rtuByte 0, table 1 = 5000 + station); three writers add 4 each, so
  // the key table grows 8 times while they run, and one of them widens the file to 70 tables.
  const std::uint32_t kSeeded = 252;
  const int kPerWriter = 4;
  std::vector<std::uint16_t> seededKeys;
  std::vector<std::uint32_t> seededValues;
  for (std::uint32_t station = 0; station < kSeeded; ++station) {
    seededKeys.push_back(static_cast<std::uint16_t>(station));
    std::vector<std::uint32_t> own(66, 0);
    own[0] = 5000 + station;
    seededValues.insert(seededValues.end(), own.begin(), own.end());
  }
  WriteFileBytes(path_,
                 FileImage({1, 68, kSeeded, 256, 66}, KeyTable(256, seededKeys), seededValues));

  const std::vector<std::string> tags = {"1", "2", "3"};
  const std::string barrier = SectionName() + "-timestamps";
  plat::NamedMutex go(barrier + "-go");
  ASSERT_TRUE(go.wait(0));
  std::vector<plat::Handle> children;
  for (const std::string& tag : tags) {
    children.push_back(plat::startProcess(
        {HelperPath(), SectionName(), path_, tag, std::to_string(kPerWriter), barrier}));
    ASSERT_NE(children.back(), plat::kInvalidHandle);
  }
  EXPECT_TRUE(ReleaseWhenAllWait(barrier, tags, go));
  for (plat::Handle child : children) {
    int status = -1;
    EXPECT_TRUE(plat::waitForProcess(child, 120000, &status));
    EXPECT_EQ(status, 0);
    plat::closeHandle(child);
  }

  const std::uint32_t total = kSeeded + 3 * kPerWriter;
  const std::string file = ReadWholeFile(path_);
  ASSERT_EQ(file.size(), 68u + 2u * total + 4u * total * 70u);
  EXPECT_EQ(file.substr(0, 20), FileImage({1, 68, total, total, 70}, {}, {}).substr(0, 20));
  // What each RTU must hold, by key.
  std::map<std::uint16_t, std::vector<std::uint32_t>> expected;
  for (std::uint32_t station = 0; station < kSeeded; ++station) {
    std::vector<std::uint32_t> want(70, 0);
    want[0] = 5000 + station;
    expected[static_cast<std::uint16_t>(station)] = want;
  }
  for (std::uint32_t tag = 1; tag <= 3; ++tag) {
    for (std::uint32_t n = 0; n < static_cast<std::uint32_t>(kPerWriter); ++n) {
      std::vector<std::uint32_t> want(70, 0);
      const std::uint32_t mine = tag * 1000000u + n * 10;
      want[0] = mine + 1;
      want[1] = mine + 2;
      want[2] = mine + 3;
      if (tag == 3 && n == static_cast<std::uint32_t>(kPerWriter / 2)) want[69] = mine + 70;
      expected[static_cast<std::uint16_t>(n | tag << 8)] = want;
    }
  }
  // The file itself: every key once, each followed by its own values (the order of the keys
  // depends on how the writers took turns).
  auto byte = [&file](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]));
  };
  std::set<std::uint16_t> seen;
  const std::size_t valueArea = 68 + 2 * total;
  for (std::size_t i = 0; i < total; ++i) {
    const auto key = static_cast<std::uint16_t>(byte(68 + 2 * i) | byte(69 + 2 * i) << 8);
    ASSERT_TRUE(seen.insert(key).second) << "key " << key << " twice";
    ASSERT_EQ(expected.count(key), 1u) << "unknown key " << key;
    std::vector<std::uint32_t> values(70);
    for (std::size_t t = 0; t < 70; ++t) {
      const std::size_t at = valueArea + 4 * (i * 70 + t);
      values[t] = byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
    }
    ASSERT_EQ(values, expected[key]) << "key " << key;
  }
  // And through the library, for a few of them.
  EXPECT_EQ(Read(7, 0, 1, 70).values, expected[7]);
  EXPECT_EQ(Read(2, 3, 1, 70).values, expected[0x0302]);
  EXPECT_EQ(Read(3, 1, 1, 70).values, expected[0x0103]);
}

}  // namespace
}  // namespace orvan_test
