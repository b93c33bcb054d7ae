// The timestamp file grows by itself: created on the first write, a key per new RTU, wider keys
// for a table beyond the width, a larger key table for the 257th RTU; values keep their tables.
#include <filesystem>
#include <string>
#include <vector>

#include "history/timestamp_file.h"
#include "platform/files.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

using TimestampGrowthTest = TimestampTest;

// 66 values with the given first values and zeros after them.
std::vector<std::uint32_t> Width(std::size_t width, const std::vector<std::uint32_t>& first) {
  std::vector<std::uint32_t> values(first);
  // A list longer than width would be cut here, so callers keep first within it.
  values.resize(width, 0);
  return values;
}

std::vector<std::uint32_t> Concat(std::vector<std::uint32_t> a,
                                  const std::vector<std::uint32_t>& b) {
  // a is a copy, so the caller's vector stays as it was. The order of the arguments must be the
  // order of the keys in the file, since the value blocks follow it.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TimestampGrowthTest, NoFileReadsZerosAndTheFirstWriteCreatesTheFileAndTheKey) {
  // The preset shows that the zeros come from the read itself: without a file it fills all 66
  // tables of the default width and reports them as filled.
  const ReadResult before = Read(5, 0, 1, 66, 0xDEADBEEF);
  EXPECT_TRUE(before.ok);
  EXPECT_EQ(before.filled, 66);
  EXPECT_EQ(before.values, std::vector<std::uint32_t>(66, 0));
  EXPECT_FALSE(FileExists(path_)) << "a read never creates the file";

  const std::uint32_t values[] = {1000, 2000, 3000};
  ASSERT_EQ(orvan::WriteTimestamps(5, 0, 1, 3, values), orvan::kOk);
  const std::string file = ReadWholeFile(path_);
  // 68 bytes of header, 256 key entries of 2 bytes and one block of 66 values of 4 bytes: 844
  // bytes. Room for 256 keys is there from the start, but only keys in use have value blocks.
  EXPECT_EQ(file.size(), 68u + 512u + 4u * 66u);
  // The header words after the first are the key table's offset, the number of keys, the key
  // capacity and the values per key.
  EXPECT_EQ(file,
            FileImage({1, 68, 1, 256, 66}, KeyTable(256, {0x0005}), Width(66, {1000, 2000, 3000})));

  const ReadResult after = Read(5, 0, 1, 66);
  EXPECT_TRUE(after.ok);
  EXPECT_EQ(after.filled, 66);
  EXPECT_EQ(after.values, Width(66, {1000, 2000, 3000}));
}

TEST_F(TimestampGrowthTest, SameStationDifferentRtuByteGetsItsOwnKey) {
  const std::uint32_t a[] = {11, 12};
  const std::uint32_t b[] = {21, 22};
  ASSERT_EQ(orvan::WriteTimestamps(7, 1, 1, 2, a), orvan::kOk);
  ASSERT_EQ(orvan::WriteTimestamps(7, 2, 1, 2, b), orvan::kOk);
  // Only the low byte of station and rtuByte make the key.
  const std::uint32_t c[] = {31};
  // 0x107 and 0x301 reduce to 7 and 1, which is the first RTU's key 0x0107. So table 2 of that RTU
  // changes from 12 to 31 and no third key appears.
  ASSERT_EQ(orvan::WriteTimestamps(0x107, 0x301, 2, 1, c), orvan::kOk);
  EXPECT_EQ(ReadWholeFile(path_), FileImage({1, 68, 2, 256, 66}, KeyTable(256, {0x0107, 0x0207}),
                                            Concat(Width(66, {11, 31}), Width(66, {21, 22}))));
  EXPECT_EQ(Read(7, 1, 1, 2).values, (std::vector<std::uint32_t>{11, 31}));
  EXPECT_EQ(Read(7, 2, 1, 2).values, (std::vector<std::uint32_t>{21, 22}));
  // rtuByte 3 was never written: a missing key reads as zeros, not as an error.
  EXPECT_EQ(Read(7, 3, 1, 2).values, (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(TimestampGrowthTest, TableBeyondTheWidthWidensEveryKeyKeepingItsValues) {
  const std::uint32_t a[] = {101, 102, 103};
  const std::uint32_t b[] = {201, 202};
  const std::uint32_t last[] = {266};
  ASSERT_EQ(orvan::WriteTimestamps(1, 0, 1, 3, a), orvan::kOk);
  // The last table touched is 65 + 2 - 1 = 66, which just fits, so the width changes only with the
  // next write.
  ASSERT_EQ(orvan::WriteTimestamps(2, 0, 65, 2, b), orvan::kOk);  // tables 65 and 66
  // The width grows to exactly 70, the highest table written. Both blocks get longer, so the
  // second one also moves in the file.
  ASSERT_EQ(orvan::WriteTimestamps(2, 0, 70, 1, last), orvan::kOk);

  std::vector<std::uint32_t> first = Width(70, {101, 102, 103});
  std::vector<std::uint32_t> second(70, 0);
  // Tables count from 1 and the vector from 0, so table 65 is at index 64.
  second[64] = 201;
  second[65] = 202;
  second[69] = 266;
  EXPECT_EQ(ReadWholeFile(path_),
            FileImage({1, 68, 2, 256, 70}, KeyTable(256, {1, 2}), Concat(first, second)));
  EXPECT_EQ(Read(1, 0, 1, 70).values, first);
  EXPECT_EQ(Read(2, 0, 1, 70).values, second);
  EXPECT_TRUE(TemporaryFiles().empty()) << "the temporary copy was renamed into place";
}

TEST_F(TimestampGrowthTest, The257thRtuGrowsTheKeyTableAndEveryValueKeepsItsKey) {
  for (std::uint32_t i = 0; i < 257; ++i) {
    const std::uint32_t values[] = {i + 1, 0, 0};
    // i is split into station (low byte) and rtuByte (high byte), so the key equals i: 256 becomes
    // station 0, rtuByte 1, key 0x0100. Every i thus gets a key of its own.
    ASSERT_EQ(orvan::WriteTimestamps(i & 0xFF, i >> 8, 1, 1, values), orvan::kOk) << i;
    // The first and last table of each block are marked, so a block shifted by even one value
    // during the growth would show.
    const std::uint32_t lastTable[] = {100000 + i};
    ASSERT_EQ(orvan::WriteTimestamps(i & 0xFF, i >> 8, 66, 1, lastTable), orvan::kOk) << i;
  }
  std::vector<std::uint16_t> keys;
  std::vector<std::uint32_t> values;
  for (std::uint32_t i = 0; i < 257; ++i) {
    keys.push_back(static_cast<std::uint16_t>(i));
    std::vector<std::uint32_t> own = Width(66, {i + 1});
    own[65] = 100000 + i;
    values = Concat(values, own);
  }
  // The capacity grows from 256 to 257, just enough for the new key. The key table then has no
  // empty entries and needs no padding by KeyTable.
  EXPECT_EQ(ReadWholeFile(path_), FileImage({1, 68, 257, 257, 66}, keys, values));
  // The first two keys, the last one of the old table and the one that made it grow.
  for (std::uint32_t i : {0u, 1u, 255u, 256u}) {
    const ReadResult r = Read(i & 0xFF, i >> 8, 1, 66);
    EXPECT_EQ(r.values[0], i + 1) << i;
    EXPECT_EQ(r.values[65], 100000 + i) << i;
  }
}

TEST_F(TimestampGrowthTest, ReadCountFollowsTheFilesWidth) {
  const std::uint32_t values[] = {5, 6, 7};
  // The last table is 64 + 3 - 1 = 66, so the file keeps its default width, on which the cases
  // below depend.
  ASSERT_EQ(orvan::WriteTimestamps(9, 0, 64, 3, values), orvan::kOk);  // tables 64..66
  struct Case {
    std::int32_t first, n, filled;
    std::vector<std::uint32_t> values;
  };
  // The number filled is the smaller of n and 66 - first + 1, and never below 0. For first 65 and
  // n 4 that is 2, so two values are stored and the other two keep the preset.
  const Case cases[] = {
      {70, 4, 0, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},  // past the width: nothing
      {67, 2, 0, {0xEEEEEEEE, 0xEEEEEEEE}},
      {65, 4, 2, {6, 7, 0xEEEEEEEE, 0xEEEEEEEE}},  // the rest left as the caller set it
      {64, 3, 3, {5, 6, 7}},
      {63, 2, 2, {0, 5}},
      {1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const ReadResult r = Read(9, 0, c.first, c.n, 0xEEEEEEEE);
    EXPECT_TRUE(r.ok) << c.first;
    EXPECT_EQ(r.filled, c.filled) << c.first;
    EXPECT_EQ(r.values, c.values) << c.first;
  }
  // An RTU without a key, past the width: m = 0, success.
  const ReadResult none = Read(10, 0, 70, 2, 0xEEEEEEEE);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.filled, 0);
}

TEST_F(TimestampGrowthTest, ExactBytesAfterASequenceOfWrites) {
  const std::uint32_t a1[] = {0x11111111, 0x22222222};
  const std::uint32_t b1[] = {0x33333333, 0x44444444, 0x55555555};
  const std::uint32_t a2[] = {0x66666666};
  const std::uint32_t b2[] = {0x77777777, 0x88888888};
  ASSERT_EQ(orvan::WriteTimestamps(0x12, 0x34, 1, 2, a1), orvan::kOk);
  // This starts at table 3, so tables 1 and 2 of the new key must come out as zeros.
  ASSERT_EQ(orvan::WriteTimestamps(0x56, 0x78, 3, 3, b1), orvan::kOk);
  ASSERT_EQ(orvan::WriteTimestamps(0x12, 0x34, 2, 1, a2), orvan::kOk);   // overwrites table 2
  // Tables 67 and 68 of the second RTU widen the first RTU's block as well.
  ASSERT_EQ(orvan::WriteTimestamps(0x56, 0x78, 67, 2, b2), orvan::kOk);  // widens to 68

  std::vector<std::uint32_t> a = Width(68, {0x11111111, 0x66666666});
  std::vector<std::uint32_t> b = Width(68, {0, 0, 0x33333333, 0x44444444, 0x55555555});
  b[66] = 0x77777777;
  b[67] = 0x88888888;
  const std::string expected =
      FileImage({1, 68, 2, 256, 68}, KeyTable(256, {0x3412, 0x7856}), Concat(a, b));
  const std::string file = ReadWholeFile(path_);
  // 68 + 512 + 544 = 1124 bytes. The size is asserted first, so the substr calls below stay inside
  // the string.
  ASSERT_EQ(file.size(), 68u + 512u + 2u * 4u * 68u);
  EXPECT_EQ(file, expected);
  // Spot checks of the little-endian layout itself.
  EXPECT_EQ(file.substr(68, 4), std::string("\x12\x34\x56\x78", 4));
  // 580 = 68 + 512 is where the values begin, here with table 1 of the first key.
  EXPECT_EQ(file.substr(580, 4), std::string("\x11\x11\x11\x11", 4));
}

TEST_F(TimestampGrowthTest, ResizeBeyondTheSizeLimitFailsAndLeavesTheFileAsItWas) {
  const std::uint32_t values[] = {42, 43};
  ASSERT_EQ(orvan::WriteTimestamps(3, 0, 1, 2, values), orvan::kOk);
  const std::string before = ReadWholeFile(path_);
  const std::uint32_t far[] = {44};
  // Even a single key of that width would need 80,000,000 bytes of values.
  EXPECT_NE(orvan::WriteTimestamps(3, 0, 20000000, 1, far), orvan::kOk);
  EXPECT_EQ(ReadWholeFile(path_), before);
  // The two numbers are the key capacity, which stays 256, and the width asked for.
  EXPECT_EQ(LogLinesContaining(" : Error in Redimension(256,20000000).\n"), 1);
  EXPECT_TRUE(TemporaryFiles().empty()) << "the unfinished copy is removed";
  EXPECT_EQ(Read(3, 0, 1, 2).values, (std::vector<std::uint32_t>{42, 43}));
}

#if !defined(_WIN32)
// /dev/shm is a memory file system: a temporary copy there cannot be renamed onto the file, so it
// is copied beside the file and renamed from there.
TEST_F(TimestampGrowthTest, ResizeWithTheTemporaryDirectoryOnAnotherVolume) {
  // The process id keeps test programs that run at the same time out of each other's directory.
  const std::string other = "/dev/shm/orvan-timestamps-" + std::to_string(plat::processId());
  std::error_code error;
  std::filesystem::create_directories(other, error);
  if (error) GTEST_SKIP() << "no /dev/shm here";
  SetEnvironment("TMP", other);
  const std::uint32_t values[] = {8, 9};
  ASSERT_EQ(orvan::WriteTimestamps(4, 0, 1, 2, values), orvan::kOk);
  const std::uint32_t last[] = {70};
  // Table 70 is beyond the width of 66, so this write has to make a resized copy.
  EXPECT_EQ(orvan::WriteTimestamps(4, 0, 70, 1, last), orvan::kOk);
  std::vector<std::uint32_t> want = Width(70, {8, 9});
  want[69] = 70;
  EXPECT_EQ(ReadWholeFile(path_), FileImage({1, 68, 1, 256, 70}, KeyTable(256, {4}), want));
  EXPECT_TRUE(std::filesystem::is_empty(other, error)) << "no copy left in the temporary directory";
  int besideTheFile = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), error)) {
    const std::string name = entry.path().filename().string();
    // The length is tested before substr because size() - 4 would wrap around for a shorter name
    // and make substr throw.
    if (name.rfind("Orv", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TMP") {
      ++besideTheFile;
    }
  }
  EXPECT_EQ(besideTheFile, 0) << "no copy left beside the file";
  std::filesystem::remove_all(other, error);
}
#endif

TEST_F(TimestampGrowthTest, ArgumentsOutsideTheTablesAreRefusedWithoutTouchingTheFile) {
  const std::uint32_t values[] = {1};
  EXPECT_NE(orvan::WriteTimestamps(1, 0, 0, 1, values), orvan::kOk);
  EXPECT_NE(orvan::WriteTimestamps(1, 0, -5, 1, values), orvan::kOk);
  EXPECT_NE(orvan::WriteTimestamps(1, 0, 1, -1, values), orvan::kOk);
  EXPECT_NE(orvan::WriteTimestamps(1, 0, 1, 1, nullptr), orvan::kOk);
  // A count of 0 succeeds even with a null pointer, yet it must not create the file.
  EXPECT_EQ(orvan::WriteTimestamps(1, 0, 1, 0, nullptr), orvan::kOk) << "nothing to store";
  EXPECT_FALSE(FileExists(path_));
  std::int32_t filled = -1;
  // The preset 7 must survive all three refused reads.
  std::uint32_t out[1] = {7};
  EXPECT_NE(orvan::ReadTimestamps(1, 0, 0, 1, out, &filled), orvan::kOk);
  EXPECT_NE(orvan::ReadTimestamps(1, 0, 1, 1, nullptr, &filled), orvan::kOk);
  EXPECT_NE(orvan::ReadTimestamps(1, 0, 1, 1, out, nullptr), orvan::kOk);
  EXPECT_EQ(out[0], 7u);
}

}  // namespace
}  // namespace orvan_test
