// Several processes write one timestamp file at the same time: every key and every value arrives,
// none is lost to a concurrent key addition or resize, none is mixed with another RTU's.
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "timestamp_file.h"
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
  const int kPerWriter = 100;  // 300 RTUs in all: the key table grows 44 times meanwhile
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

  const std::string file = ReadWholeFile(path_);
  ASSERT_EQ(file.size(), 68u + 2u * 300u + 4u * 300u * 70u);
  EXPECT_EQ(file.substr(0, 20), FileImage({1, 68, 300, 300, 70}, {}, {}).substr(0, 20));
  std::set<std::uint16_t> keys;
  for (std::size_t i = 0; i < 300; ++i) {
    keys.insert(static_cast<std::uint16_t>(static_cast<unsigned char>(file[68 + 2 * i]) |
                                           static_cast<unsigned char>(file[69 + 2 * i]) << 8));
  }
  EXPECT_EQ(keys.size(), 300u) << "each RTU has one key";
  for (std::uint32_t tag = 1; tag <= 3; ++tag) {
    for (std::uint32_t n = 0; n < static_cast<std::uint32_t>(kPerWriter); ++n) {
      const ReadResult r = Read(n, tag, 1, 70);
      ASSERT_TRUE(r.ok);
      std::vector<std::uint32_t> want(70, 0);
      const std::uint32_t mine = tag * 1000000u + n * 10;
      want[0] = mine + 1;
      want[1] = mine + 2;
      want[2] = mine + 3;
      if (tag == 3 && n == static_cast<std::uint32_t>(kPerWriter / 2)) want[69] = mine + 70;
      ASSERT_EQ(r.values, want) << "station " << n << " rtuByte " << tag;
    }
  }
}

}  // namespace
}  // namespace orvan_test
