// The flash file store: create then read back, buffer sizes, lengths, a directory read from the
// RTU that cannot be trusted, and read failures.
#include <cstring>

#include "flash_fixture.h"
#include "rtu_sim/zelk_variables.h"

namespace flash_test {
namespace {

// Drives OrvanCreateFile and OrvanReadFile against a simulated RTU and checks both the results and
// the exact requests sent. A file goes out in 0x1D writes from flash address 0x8000 and comes back
// through 0x63 reads, which count offsets from the start of that same area. Directory() builds the
// 128-byte table, either as the expected outcome of a create or with false contents that PutArea()
// plants straight in the simulator. TakeRequests() empties the record of requests, so a test that
// counts reads calls it between creating and reading.
constexpr std::uint32_t kMagic = 0xD54F92ACu;

// One 16-byte slot: 8 name bytes, then length, offset and time in 2, 2 and 4 bytes. The offset
// counts from the start of the file area, so the first byte behind the directory is 128.
struct Entry {
  std::string name;  // up to 8 bytes, NUL-padded
  std::uint16_t length;
  std::uint16_t offset;
  std::uint32_t time;
};

// Stores the low byte first: 300 (0x012C) with width 2 becomes 2C 01. The vector must already
// reach at + width, since nothing is appended.
void PutLe(Bytes* b, std::size_t at, std::uint32_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A directory with entries in slots 0, 1, ... (a slot left as "" stays zero).
Bytes Directory(std::uint32_t magic, std::uint8_t inUse, const std::vector<Entry>& entries) {
  Bytes d(128, 0);
  PutLe(&d, 0, magic, 4);
  d[4] = 1;
  // Independent of entries.size(), so a test can claim fewer or more entries than the table holds.
  d[5] = inUse;
  d[6] = 7;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The header fills 16 bytes and slot i starts at 16 + 16 * i. Slot 6 starts at 112 and ends at
    // 128, so entries may hold seven at most.
    const std::size_t at = 16 + 16 * i;
    // An 8-character name gets no terminator; a shorter one keeps the zeros the vector was filled
    // with.
    std::memcpy(d.data() + at, entries[i].name.data(),
                std::min<std::size_t>(8, entries[i].name.size()));
    PutLe(&d, at + 8, entries[i].length, 2);
    PutLe(&d, at + 10, entries[i].offset, 2);
    PutLe(&d, at + 12, entries[i].time, 4);
  }
  return d;
}

class FlashFilesTest : public FlashTest {
 protected:
  // Puts bytes into the file area as the RTU's memory segment 0xFE shows it.
  void PutArea(std::uint16_t address, const Bytes& bytes) {
    // 0xFE + 4 is 0x102, which the cast cuts to 0x02, the segment byte that the 0x63 requests
    // carry.
    model_.withStation(1, [&](rtusim::Station& st) {
      st.state<rtusim::MemoryBanks>().put(static_cast<std::uint8_t>(0xFE + 4), address, bytes);
    });
  }
};

TEST_F(FlashFilesTest, CreateThenReadBack) {
  // The create stamps the entry with this clock, so a fixed time makes the whole directory
  // comparable byte for byte.
  clock_.setTime(1700000000);
  const std::vector<std::uint8_t> data = Image(300, 5);
  ASSERT_EQ(OrvanCreateFile(handle_, 1, "LOGBOOK12", data.data(), 300, 0), 1)
      << std::hex << LastError();
  const std::vector<Bytes> written = TakeRequests();
  ASSERT_EQ(written.size(), 5u);  // flash codes, the directory, three data blocks
  EXPECT_EQ(written[0][1], 0x41);
  // The first four bytes are station, function and the flash address, high byte first; the
  // directory follows.
  Bytes directory(written[1].begin() + 4, written[1].end());
  EXPECT_EQ(Bytes(written[1].begin(), written[1].begin() + 4), (Bytes{1, 0x1D, 0x80, 0x00}));
  EXPECT_EQ(directory, Directory(kMagic, 1, {{"LOGBOOK1", 300, 128, 1700000000}}));
  EXPECT_EQ(Bytes(written[2].begin(), written[2].begin() + 4), (Bytes{1, 0x1D, 0x80, 0x80}));
  // The third data block lies at 0x8000 + 128 + 256 = 0x8180.
  EXPECT_EQ(Bytes(written[4].begin(), written[4].begin() + 4), (Bytes{1, 0x1D, 0x81, 0x80}));

  // Read back through memory segment 0xFE; the name is compared on 8 characters.
  for (const char* name : {"LOGBOOK1", "LOGBOOK12", "LOGBOOK1-other"}) {
    std::vector<std::uint8_t> buffer(400, 0xEE);
    std::uint32_t time = 0, length = 0;
    ASSERT_EQ(OrvanReadFile(handle_, 1, name, buffer.data(), 400, &time, &length, 0), 1)
        << name << std::hex << LastError();
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(time, 1700000000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(buffer[300], 0xEE);  // nothing beyond the file
  }
  std::uint32_t length = 7;
  // A shorter name is no prefix match: its eighth byte is NUL where the stored name has '1'. The
  // null buffer is accepted because its size is 0.
  EXPECT_EQ(OrvanReadFile(handle_, 1, "LOGBOOK", nullptr, 0, nullptr, &length, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_NOT_FOUND);
  EXPECT_EQ(length, 0u);
}

// With bufferSize 0 the call only asks for the file's size: length is the full 300 though no data
// is read. Otherwise length is the number of bytes copied.
struct BufferCase {
  std::int32_t bufferSize;
  std::uint32_t length;              // returned
  std::vector<std::uint8_t> pieces;  // counts of the data reads
};

class FileBufferTest : public FlashFilesTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(FileBufferTest, ReadsAtMostTheBufferInPiecesOf128) {
  const BufferCase c = GetParam();
  clock_.setTime(1600000000);
  const std::vector<std::uint8_t> data = Image(300, 1);
  ASSERT_EQ(OrvanCreateFile(handle_, 1, "DATA", data.data(), 300, 0), 1);
  // Drops the requests of the create, so that only those of the read are counted below.
  TakeRequests();
  std::vector<std::uint8_t> buffer(1000, 0xEE);
  std::uint32_t time = 0, length = 0;
  ASSERT_EQ(OrvanReadFile(handle_, 1, "DATA", buffer.data(), c.bufferSize, &time, &length, 0), 1);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(time, 1600000000u);
  const std::vector<Bytes> reads = TakeRequests();
  ASSERT_EQ(reads.size(), 1 + c.pieces.size());
  EXPECT_EQ(reads[0], (Bytes{1, 0x63, 0x00, 0x00, 0x02, 128}));  // the directory
  // Data starts behind the directory, and each piece moves the offset on, low byte first in the
  // request: 128 is 80 00, 256 is 00 01, 384 is 80 01.
  std::uint32_t at = 128;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    EXPECT_EQ(reads[i + 1], (Bytes{1, 0x63, static_cast<std::uint8_t>(at & 0xFF),
                                   static_cast<std::uint8_t>(at >> 8), 0x02, c.pieces[i]}));
    at += c.pieces[i];
  }
  // For size 0 the returned length is not a copy count, so the untouched byte to look for is
  // buffer[0].
  const std::size_t read = c.bufferSize == 0 ? 0 : c.length;
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + read, buffer.begin()));
  EXPECT_EQ(buffer[read], 0xEE);
}

// The last piece is what remains of the smaller of buffer and file: 299 - 256 = 43, and 300 - 256
// = 44 for the oversized buffer.
INSTANTIATE_TEST_SUITE_P(Sizes, FileBufferTest,
                         ::testing::Values(BufferCase{0, 300, {}}, BufferCase{100, 100, {100}},
                                           BufferCase{128, 128, {128}},
                                           BufferCase{299, 299, {128, 128, 43}},
                                           BufferCase{1000, 300, {128, 128, 44}}));

// A length must lie in 1 to 32000; 0, 32001 and 65535 are refused before any request goes out. The
// largest file fills exactly 250 blocks of 128 bytes.
TEST_F(FlashFilesTest, Lengths) {
  const std::vector<std::uint8_t> data = Image(32001);
  for (std::uint16_t length : {std::uint16_t{0}, std::uint16_t{32001}, std::uint16_t{65535}}) {
    ClearLastError();
    EXPECT_EQ(OrvanCreateFile(handle_, 1, "BIG", data.data(), length, 0), 0) << length;
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  }
  EXPECT_EQ(OrvanCreateFile(handle_, 1, nullptr, data.data(), 10, 0), 0);
  EXPECT_EQ(OrvanCreateFile(handle_, 1, "BIG", nullptr, 10, 0), 0);
  EXPECT_TRUE(TakeRequests().empty());

  ASSERT_EQ(OrvanCreateFile(handle_, 1, "BIG", data.data(), 32000, 0), 1)
      << std::hex << LastError();
  std::vector<std::uint8_t> buffer(32000);
  std::uint32_t length = 0;
  ASSERT_EQ(OrvanReadFile(handle_, 1, "BIG", buffer.data(), 32000, nullptr, &length, 0), 1);
  EXPECT_EQ(length, 32000u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin()));
}

// A null time is allowed but a null length is not, and a null buffer is refused once its size is
// above 0. None of these calls may reach the RTU.
TEST_F(FlashFilesTest, RefusedReadArguments) {
  std::uint8_t buffer[4];
  std::uint32_t length = 0;
  EXPECT_EQ(OrvanReadFile(handle_, 1, nullptr, buffer, 4, nullptr, &length, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(OrvanReadFile(handle_, 1, "A", buffer, 4, nullptr, nullptr, 0), 0);
  EXPECT_EQ(OrvanReadFile(handle_, 1, "A", buffer, -1, nullptr, &length, 0), 0);
  EXPECT_EQ(OrvanReadFile(handle_, 1, "A", nullptr, 4, nullptr, &length, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
}

// Directories the RTU may hold: the reads stay inside the directory and the area.
struct HostileCase {
  const char* name;
  Bytes directory;
  const char* lookFor;
  std::uint32_t error;  // 0: found
  std::uint32_t length;
};

class HostileDirectoryTest : public FlashFilesTest,
                             public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDirectoryTest, BoundedAndClean) {
  const HostileCase c = GetParam();
  PutArea(0, c.directory);
  // Fills the last 0x100 bytes up to 0x8000, so that a file ending exactly at the area's end has
  // data to read.
  PutArea(0x7F00, Bytes(0x100, 0x5A));
  std::vector<std::uint8_t> buffer(300, 0xEE);
  // Both start at 1 so that the zeros expected after a failure show that the call cleared them.
  std::uint32_t time = 1, length = 1;
  ClearLastError();
  const OrvanBool ok = OrvanReadFile(handle_, 1, c.lookFor, buffer.data(), 300, &time, &length, 0);
  EXPECT_EQ(ok, c.error == 0 ? 1 : 0);
  EXPECT_EQ(LastError(), c.error);
  EXPECT_EQ(length, c.length);
  if (c.error != 0) {
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(TakeRequests().size(), 1u);  // the directory only
    EXPECT_EQ(buffer[0], 0xEE);
  }
}

// End of the file area, exclusive: offset + length may equal it but not exceed it.
const std::uint16_t kArea = 0x8000;

// The bounds cases sit at the edge: 0x7F00 + 0x101 is 0x8001, one byte too far, while 0x7F00 +
// 0x100 is exactly 0x8000 and is read. 0xFFF8 + 16 and 128 + 0xFFFF would wrap in 16 bits to 8 and
// 0x7F and seem to fit, so the sum needs a wider type. Counts of 250 and 255 must still stop after
// slot 6, the last one in 128 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDirectoryTest,
    ::testing::Values(
        HostileCase{"NoDirectory", Bytes(128, 0), "A", ORVAN_E_NOT_FOUND, 0},
        HostileCase{"WrongMagic", Directory(0xD54F92AD, 1, {{"A", 10, 128, 1}}), "A",
                    ORVAN_E_NOT_FOUND, 0},
        HostileCase{"NoEntryInUse", Directory(kMagic, 0, {{"A", 10, 128, 1}}), "A",
                    ORVAN_E_NOT_FOUND, 0},
        HostileCase{"EntryBeyondTheCountInUse",
                    Directory(kMagic, 2, {{"X", 1, 128, 1}, {"Y", 1, 128, 1}, {"A", 1, 128, 1}}),
                    "A", ORVAN_E_NOT_FOUND, 0},
        HostileCase{"CountAboveTheSlotsFindsSlotSix",
                    Directory(kMagic, 250,
                              {{"1", 1, 128, 1},
                               {"2", 1, 128, 1},
                               {"3", 1, 128, 1},
                               {"4", 1, 128, 1},
                               {"5", 1, 128, 1},
                               {"6", 1, 128, 1},
                               {"A", 20, 128, 1}}),
                    "A", 0, 20},
        HostileCase{"CountAboveTheSlotsReadsNoFurther", Directory(kMagic, 255, {}), "A",
                    ORVAN_E_NOT_FOUND, 0},
        HostileCase{"NameWithoutTerminator", Directory(kMagic, 1, {{"ABCDEFGH", 5, 128, 1}}),
                    "ABCDEFGHIJ", 0, 5},
        HostileCase{"ShorterNameIsAnother", Directory(kMagic, 1, {{"ABCDEFGH", 5, 128, 1}}),
                    "ABCDEFG", ORVAN_E_NOT_FOUND, 0},
        HostileCase{"DataPastTheArea", Directory(kMagic, 1, {{"A", 0x101, 0x7F00, 1}}), "A",
                    ORVAN_E_MEMORY_CORRUPTED, 0},
        HostileCase{"OffsetPastTheArea", Directory(kMagic, 1, {{"A", 16, 0xFFF8, 1}}), "A",
                    ORVAN_E_MEMORY_CORRUPTED, 0},
        HostileCase{"LongestLength", Directory(kMagic, 1, {{"A", 0xFFFF, 128, 1}}), "A",
                    ORVAN_E_MEMORY_CORRUPTED, 0},
        HostileCase{"DataEndingAtTheAreaEnd",
                    Directory(kMagic, 1, {{"A", 0x100, kArea - 0x100, 1}}), "A", 0, 0x100}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(FlashFilesTest, DirectoryThatCannotBeRead) {
  // No file area at all: the RTU answers exception 2.
  std::uint32_t length = 9;
  EXPECT_EQ(OrvanReadFile(handle_, 1, "A", nullptr, 0, nullptr, &length, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_EQ(length, 0u);
}

TEST_F(FlashFilesTest, DataReadFailureReportsTheBytesRead) {
  const std::vector<std::uint8_t> data = Image(300);
  ASSERT_EQ(OrvanCreateFile(handle_, 1, "F", data.data(), 300, 0), 1);
  // A copy of the original handler, taken before it is replaced, so the new one can pass on the
  // reads it lets through.
  rtusim::FunctionHandler read = model_.handler(0x63);
  // The directory at offset 0 and the first piece at 128 pass; the second piece at 256 has a high
  // byte of 1 and gets exception 4. The call fails, yet length reports the 128 bytes already
  // copied.
  model_.setHandler(0x63, {[read](rtusim::Station& st, const rtusim::Request& r) {
                             if (r.data[1] != 0 || r.data[0] >= 0x80 + 128) {
                               return rtusim::exceptionPdu(r.function, 4);
                             }
                             return read.handle(st, r);
                           },
                           read.requestSize});
  std::vector<std::uint8_t> buffer(300);
  std::uint32_t length = 0;
  EXPECT_EQ(OrvanReadFile(handle_, 1, "F", buffer.data(), 300, nullptr, &length, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(length, 128u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 128, buffer.begin()));
}

}  // namespace
}  // namespace flash_test
