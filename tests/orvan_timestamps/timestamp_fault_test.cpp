// A write of the timestamp file that fails at any file operation (write, flush, close, rename)
// leaves the file byte for byte as it was (absent when it was being created) or as the write
// makes it, never a mix; the next write completes it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "history/timestamp_file.h"
#include "platform/files.h"
#include "platform/testing/file_fault_countdown.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

constexpr std::uint32_t kGuard = 10000;  // bound of the countdown's n

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // the file's bytes before the write; none: no file
  std::uint32_t station;
  std::uint32_t rtuByte;
  std::int32_t firstTable;
  std::vector<std::uint32_t> values;
};

std::vector<std::uint16_t> Keys(std::uint16_t count) {
  std::vector<std::uint16_t> keys;
  for (std::uint16_t i = 0; i < count; ++i) keys.push_back(i);
  return keys;
}

// Two keys 0 and 1, 66 values each.
std::string TwoKeys() {
  std::vector<std::uint32_t> values(2 * 66, 0);
  values[0] = 11;
  values[66] = 21;
  return FileImage({1, 68, 2, 256, 66}, KeyTable(256, Keys(2)), values);
}

// A full key table of 256 keys, 66 values each.
std::string FullKeyTable() {
  std::vector<std::uint32_t> values(256 * 66, 0);
  for (std::size_t i = 0; i < 256; ++i) values[66 * i] = static_cast<std::uint32_t>(1000 + i);
  return FileImage({1, 68, 256, 256, 66}, KeyTable(256, Keys(256)), values);
}

std::vector<WriteCase> Cases() {
  return {
      {"CreateTheFile", std::nullopt, 5, 0, 1, {1000, 2000, 3000}},
      {"AddAKey", TwoKeys(), 9, 0, 1, {91, 92}},
      {"MoreValuesPerKey", TwoKeys(), 1, 0, 70, {170}},
      {"MoreKeys", FullKeyTable(), 1, 1, 1, {801, 802}},
  };
}

// Named by the case alone in failure messages.
void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

class TimestampFaultTest : public TimestampTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  void Restore() {
    plat::deleteFile(path_);
    if (GetParam().before) WriteFileBytes(path_, *GetParam().before);
  }
  bool Write() {
    const WriteCase& c = GetParam();
    return orvan::WriteTimestamps(c.station, c.rtuByte, c.firstTable,
                                  static_cast<std::int32_t>(c.values.size()),
                                  c.values.data()) == orvan::kOk;
  }
};

TEST_P(TimestampFaultTest, EveryFaultLeavesTheOldOrTheNewFileAndTheNextWriteCompletesIt) {
  const WriteCase& c = GetParam();
  Restore();
  ASSERT_TRUE(Write());
  const std::string after = ReadWholeFile(path_);

  std::uint32_t n = 1;
  for (; n <= kGuard; ++n) {
    Restore();
    bool written = false;
    bool fired = false;
    {
      plat::FileFaultCountdown countdown(n);
      written = Write();
      fired = countdown.fired();
    }
    if (!fired) {
      EXPECT_TRUE(written) << "n " << n;
      EXPECT_EQ(ReadWholeFile(path_), after) << "n " << n;
      break;
    }
    if (!FileExists(path_)) {
      EXPECT_FALSE(c.before.has_value()) << "n " << n << ": the file is gone";
    } else {
      const std::string now = ReadWholeFile(path_);
      EXPECT_TRUE(now == after || (c.before && now == *c.before))
          << "n " << n << ": neither the old nor the new file (" << now.size() << " bytes)";
    }
    // The next write completes it and reads back.
    ASSERT_TRUE(Write()) << "n " << n;
    EXPECT_EQ(ReadWholeFile(path_), after) << "n " << n;
    const ReadResult read =
        Read(c.station, c.rtuByte, c.firstTable, static_cast<std::int32_t>(c.values.size()));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.values, c.values) << "n " << n;
  }
  EXPECT_LE(n, kGuard) << "the write never completed";
  EXPECT_GT(n, 1u) << "the write did no counted operation";
  RecordProperty("operations", static_cast<int>(n - 1));
  std::printf("[ figures  ] %s: %u counted operations\n", c.name, n - 1);
}

INSTANTIATE_TEST_SUITE_P(Writes, TimestampFaultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvan_test
