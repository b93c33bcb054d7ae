// Files the library did not write, or that a crash cut short: reads stay inside the file and
// fixed buffers, writes go only through a sound header, and good values survive.
#include <vector>

#include "history/timestamp_file.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

using TimestampHostileTest = TimestampTest;

constexpr std::uint16_t kKey = 0x0105;  // station 5, rtuByte 1

// A file the library writes: key 0x0105 with tables 1..3 = 7, 8, 9 and a second key.
std::string GoodFile() {
  std::vector<std::uint32_t> values(2 * 66, 0);
  values[0] = 7;
  values[1] = 8;
  values[2] = 9;
  values[66] = 55;
  return FileImage({1, 68, 2, 256, 66}, KeyTable(256, {kKey, 0x0006}), values);
}

std::string WithWord(std::string bytes, int word, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[4 * word + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  bool readOk;
  std::int32_t readFilled;                // of Read(5, 1, 1, 3)
  std::vector<std::uint32_t> readValues;  // preset 0xEEEEEEEE
  bool writeOk;                           // of tables 1..2 = 100, 200 for station 5, rtuByte 1
};

const std::uint32_t E = 0xEEEEEEEE;

std::vector<HostileCase> Cases() {
  const std::string good = GoodFile();
  return {
      {"empty file", "", false, -1, {E, E, E}, false},
      {"header cut short", good.substr(0, 67), false, -1, {E, E, E}, false},
      {"header alone", FileImage({1, 68, 0, 256, 66}, {}, {}), true, 3, {0, 0, 0}, true},
      {"count far beyond capacity", WithWord(good, 2, 0xFFFFFFFF), true, 3, {7, 8, 9}, false},
      // Capacity 2: the values start right after two entries, where the old key table was.
      {"count one beyond capacity",
       WithWord(WithWord(good, 2, 3), 3, 2),
       true,
       3,
       {0, 0, 0},
       false},
      {"capacity of 4 billion keys", WithWord(good, 3, 0xFFFFFFFF), true, 0, {E, E, E}, false},
      {"width of 4 billion tables", WithWord(good, 4, 0xFFFFFFFF), true, 3, {7, 8, 9}, false},
      {"key table past the end", WithWord(good, 1, 0xFFFFFFF0), true, 3, {0, 0, 0}, false},
      // Two entries read from offset 4 (header words): the key is not among them.
      {"key table inside the header", WithWord(good, 1, 4), true, 3, {0, 0, 0}, false},
      {"layout of 100 MB", WithWord(WithWord(good, 3, 2), 4, 13000000), true, 3, {0, 0, 0}, false},
      {"key table shorter than its count", good.substr(0, 68 + 2), true, 0, {E, E, E}, true},
      {"values cut in the middle of a value",
       good.substr(0, 580 + 4 * 2 + 2),
       true,
       2,
       {7, 8, E},
       true},
      {"value area missing", good.substr(0, 580), true, 0, {E, E, E}, true},
      {"width 0",
       WithWord(FileImage({1, 68, 1, 256, 0}, KeyTable(256, {kKey}), {}), 4, 0),
       true,
       0,
       {E, E, E},
       true},
  };
}

TEST_F(TimestampHostileTest, ReadsStayInBoundsAndWritesNeverDamageTheFile) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, c.bytes);
    const ReadResult r = Read(5, 1, 1, 3, E);
    EXPECT_EQ(r.ok, c.readOk);
    if (c.readOk) {
      EXPECT_EQ(r.filled, c.readFilled);
    }
    EXPECT_EQ(r.values, c.readValues);
    EXPECT_EQ(ReadWholeFile(path_), c.bytes) << "a read changes nothing";

    const std::uint32_t values[] = {100, 200};
    EXPECT_EQ(orvan::WriteTimestamps(5, 1, 1, 2, values) == orvan::kOk, c.writeOk);
    const std::string after = ReadWholeFile(path_);
    if (!c.writeOk) {
      EXPECT_EQ(after, c.bytes) << "a refused write leaves every byte";
      continue;
    }
    EXPECT_LE(after.size(), 68u + 512u + 4u * 3u * 66u);
    const ReadResult back = Read(5, 1, 1, 2);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.values, (std::vector<std::uint32_t>{100, 200}));
  }
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(TimestampHostileTest, ARefusedHeaderIsLogged) {
  WriteFileBytes(path_, WithWord(GoodFile(), 2, 300));
  const std::uint32_t values[] = {1};
  EXPECT_NE(orvan::WriteTimestamps(5, 1, 1, 1, values), orvan::kOk);
  EXPECT_EQ(
      LogLinesContaining("Timestamps file '" + path_ + "' has an invalid header: not updated."), 1);
}

TEST_F(TimestampHostileTest, OtherKeysKeepTheirValuesWhenACutFileIsWritten) {
  // Cut inside the second key's values: the first key's values and the header are intact.
  const std::string cut = GoodFile().substr(0, 580 + 4 * 66 + 4 * 10);
  WriteFileBytes(path_, cut);
  const std::uint32_t values[] = {300};
  ASSERT_EQ(orvan::WriteTimestamps(9, 0, 66, 1, values), orvan::kOk);  // a third key
  EXPECT_EQ(Read(5, 1, 1, 3).values, (std::vector<std::uint32_t>{7, 8, 9}));
  const ReadResult second = Read(6, 0, 1, 66);
  std::vector<std::uint32_t> expected(66, 0);
  expected[0] = 55;  // what the cut left of its values; the rest reads as zeros
  EXPECT_EQ(second.filled, 66);
  EXPECT_EQ(second.values, expected);
  EXPECT_EQ(Read(9, 0, 66, 1).values[0], 300u);
  EXPECT_EQ(ReadWholeFile(path_).size(), 68u + 512u + 3u * 4u * 66u);
}

TEST_F(TimestampHostileTest, AGrowingWriteOnAHeaderWithSpareBytesKeepsThem) {
  // A key table that starts after 8 bytes of its own past the header: they are copied along.
  std::string bytes = FileImage({1, 76, 1, 2, 66}, {}, {});
  bytes += std::string("SPAREBYT", 8);
  bytes += std::string("\x05\x01\x00\x00", 4);  // key 0x0105 and one empty entry
  std::vector<std::uint32_t> values(66, 0);
  values[0] = 4;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  WriteFileBytes(path_, bytes);
  const std::uint32_t wide[] = {67};
  ASSERT_EQ(orvan::WriteTimestamps(5, 1, 67, 1, wide), orvan::kOk);
  const std::string after = ReadWholeFile(path_);
  EXPECT_EQ(after.substr(68, 8), "SPAREBYT");
  EXPECT_EQ(after.size(), 76u + 4u + 4u * 67u);
  const ReadResult r = Read(5, 1, 1, 67);
  EXPECT_EQ(r.values[0], 4u);
  EXPECT_EQ(r.values[66], 67u);
}

}  // namespace
}  // namespace orvan_test
