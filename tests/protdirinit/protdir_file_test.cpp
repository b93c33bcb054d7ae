// The layout check, the search for the ZELK record, and its rewrite or addition on disk.
#include "protdir_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dbf_fixture.h"
#include "zelk_record.h"

namespace protdir_test {
namespace {

using protdir::UpdateStatus;

// Held as a std::string so that " " + kZelkText below builds a whole record, flag byte first.
const std::string kZelkText = protdir::kZelkFieldData;

// The flag byte and the 64 bytes of field data of record i.
std::string recordAt(const Bytes& file, std::size_t i) {
  // The header takes 193 bytes and a record 65, so record 2 starts at 193 + 2 * 65 = 323.
  const std::size_t at = 193 + i * 65;
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 65));
}

// Reads the low two bytes of the record count, low byte first. Bytes 6 and 7 also belong to the
// count in the file format, so a test that cares about them checks them separately.
std::uint32_t count16(const Bytes& file) {
  return file[4] | (file[5] << 8);
}

// The member path is initialised from dir, so dir has to stay declared before it.
class ProtdirFileTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.file("Protdir.dbf");
};

TEST_F(ProtdirFileTest, AppendsAfterRecordsAAndB) {
  const Bytes before = dbfFile(rowsAB());
  writeFile(path, before);

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kAppended);
  EXPECT_EQ(result.recordIndex, 2u);
  EXPECT_EQ(result.recordCount, 3u);
  const Bytes after = readFile(path);
  // Growth by exactly one record means that the old end mark was overwritten by the new record and
  // written again behind it, not kept in the middle.
  ASSERT_EQ(after.size(), before.size() + 65);
  EXPECT_EQ(count16(after), 3u);
  EXPECT_EQ(after[6], 0);
  EXPECT_EQ(after[7], 0);
  // Header apart from the count, and records A and B, are unchanged.
  EXPECT_TRUE(std::equal(before.begin() + 6, before.begin() + 193 + 2 * 65, after.begin() + 6));
  // The leading blank is the flag byte of a record that is not deleted.
  EXPECT_EQ(recordAt(after, 2), " " + kZelkText);
  EXPECT_EQ(after.back(), 0x1A);
}

TEST_F(ProtdirFileTest, RewritesLowerCaseZelkRecordInPlace) {
  std::vector<Row> rows = rowsAB();
  // The tag is in lower case and the record carries '*', the dBASE mark of a deleted record. It
  // must still be found and reused, and come back with a blank flag, rather than a second record
  // being appended.
  rows[1] = {"zelk", "old", "1", "2", "0x1234567890ab", '*'};
  rows.push_back({"LAST", "LAST", "", "", ""});
  const Bytes before = dbfFile(rows);
  writeFile(path, before);

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kRewritten);
  EXPECT_EQ(result.recordIndex, 1u);
  EXPECT_EQ(result.recordCount, 3u);
  const Bytes after = readFile(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(count16(after), 3u);
  EXPECT_EQ(recordAt(after, 0), recordAt(before, 0));
  // Flag blank and all 64 bytes of field data, the last OPTIONS byte included.
  EXPECT_EQ(recordAt(after, 1), " " + kZelkText);
  EXPECT_EQ(recordAt(after, 2), recordAt(before, 2));
  EXPECT_EQ(after.back(), 0x1A);
}

TEST_F(ProtdirFileTest, TakesOnlyTheFirstZelkRecord) {
  // With two matching records the search stops at index 0, and the second one keeps its old
  // contents.
  std::vector<Row> rows = {{"ZELK", "one", "", "", ""}, {"ZELK", "two", "", "", ""}};
  const Bytes before = dbfFile(rows);
  writeFile(path, before);

  EXPECT_EQ(protdir::writeZelkRecord(path).recordIndex, 0u);
  EXPECT_EQ(recordAt(readFile(path), 1), recordAt(before, 1));
}

TEST_F(ProtdirFileTest, ZelIsNotTheZelkRecord) {
  std::vector<Row> rows = rowsAB();
  // The blank that pads the TAG field after "ZEL" is the fourth character compared, so three
  // matching letters are not enough and a new record is appended.
  rows[0].tag = "ZEL";
  writeFile(path, dbfFile(rows));

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kAppended);
  const Bytes after = readFile(path);
  // Position 0 of the record is the flag, so the 16 bytes of TAG start at 1.
  EXPECT_EQ(recordAt(after, 0).substr(1, 16), "ZEL             ");
  EXPECT_EQ(recordAt(after, 2), " " + kZelkText);
}

// Files the tool accepts beyond the plain case: no end mark, a 0x1A inside a record, no records.
struct AcceptedCase {
  const char* name;
  std::vector<Row> rows;
  bool endMark;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// AcceptedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
  *os << c.name;
}

// ProtdirFileTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class AcceptedFileTest : public ProtdirFileTest,
                         public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedFileTest, AppendsAfterTheLastRecordWithAnEndMark) {
  const AcceptedCase& c = GetParam();
  const Bytes before = dbfFile(c.rows, c.endMark);
  writeFile(path, before);
  const std::size_t n = c.rows.size();

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kAppended);
  const Bytes after = readFile(path);
  // The expected size is the same whether or not the file had an end mark before. With two records
  // it is 193 + 3 * 65 + 1 = 389, with none 193 + 65 + 1 = 259.
  ASSERT_EQ(after.size(), 193 + (n + 1) * 65 + 1);
  EXPECT_EQ(count16(after), n + 1);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(recordAt(after, i), recordAt(before, i)) << i;
  EXPECT_EQ(recordAt(after, n), " " + kZelkText);
  EXPECT_EQ(after.back(), 0x1A);
}

// The end of the records has to be worked out from the count. A search for the first 0x1A would
// stop inside a record and let the new one overwrite real data. The last argument builds the test
// names, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedFileTest,
    ::testing::Values(
        AcceptedCase{"NoEndMark", rowsAB(), false},
        AcceptedCase{
            "EndMarkInsideARecord", {{"A", "A", "\x1A", "", ""}, {"B\x1A", "B", "", "", ""}}, true},
        AcceptedCase{"EndMarkInsideARecordAndNoEndMark", {{"A", "A", "", "", "\x1A\x1A"}}, false},
        AcceptedCase{"NoRecords", {}, true}, AcceptedCase{"NoRecordsNoEndMark", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files the tool must refuse and leave exactly as they were.
struct RefusedCase {
  // The function damage edits a well-formed image of 324 bytes: the header, two records and the
  // end mark.
  const char* name;
  std::function<void(Bytes&)> damage;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedFileTest : public ProtdirFileTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFileTest, RefusesAndLeavesTheFileUntouched) {
  Bytes before = dbfFile(rowsAB());
  GetParam().damage(before);
  writeFile(path, before);

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kRefused);
  // Comparing the whole file shows that the layout is checked before anything is written.
  EXPECT_EQ(readFile(path), before);
}

// Bytes 4 to 7 hold the count, 8 and 9 the header size, 10 and 11 the record length, each low byte
// first. So b[11] = 1 makes the length 65 + 256 = 321, and b[6] = 1 makes the count 65536 + 2,
// which a check of the low two bytes alone would miss. A count that is off by one either way
// disagrees with the file size. The ten extra bytes go in before the end mark, so that mark is
// still last and only the size gives them away.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFileTest,
    ::testing::Values(RefusedCase{"RecordLength66", [](Bytes& b) { b[10] = 66; }},
                      RefusedCase{"RecordLengthHighByte", [](Bytes& b) { b[11] = 1; }},
                      RefusedCase{"HeaderSizeNot193", [](Bytes& b) { b[8] = 194; }},
                      RefusedCase{"NoHeaderEndMark", [](Bytes& b) { b[192] = 0x00; }},
                      RefusedCase{"Empty", [](Bytes& b) { b.clear(); }},
                      RefusedCase{"ShorterThanHeader", [](Bytes& b) { b.resize(192); }},
                      RefusedCase{"HeaderOnlyButOneRecordCounted", [](Bytes& b) { b.resize(193); }},
                      RefusedCase{"CountTooHigh", [](Bytes& b) { b[4] = 3; }},
                      RefusedCase{"CountTooLow", [](Bytes& b) { b[4] = 1; }},
                      RefusedCase{"CountInUpperBytes", [](Bytes& b) { b[6] = 1; }},
                      RefusedCase{"PartialRecord",
                                  [](Bytes& b) { b.insert(b.end() - 1, 10, 'x'); }},
                      RefusedCase{"BytesAfterEndMark", [](Bytes& b) { b.push_back(0); }},
                      RefusedCase{"LastByteNotEndMark", [](Bytes& b) { b.back() = ' '; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The table holds 65535 records, the highest count two bytes can carry. One more would be 0x10000,
// whose low two bytes are zero.
TEST_F(ProtdirFileTest, RefusesToAppendWhenTheCountWouldNotFitInTwoBytes) {
  const Bytes before = fullTable(Row{"X", "X", "", "", ""});
  writeFile(path, before);

  EXPECT_EQ(protdir::writeZelkRecord(path).status, UpdateStatus::kRefused);
  EXPECT_EQ(readFile(path), before);
}

// A rewrite leaves the count as it is, so the limit on appending must not block it. The matching
// record is the last one, index 65534, which also makes the search run through the whole table.
TEST_F(ProtdirFileTest, RewritesEvenWhenTheTableIsFull) {
  writeFile(path, fullTable(Row{"Zelk", "X", "", "", ""}));

  const auto result = protdir::writeZelkRecord(path);

  EXPECT_EQ(result.status, UpdateStatus::kRewritten);
  EXPECT_EQ(result.recordIndex, 65534u);
  EXPECT_EQ(recordAt(readFile(path), 65534), " " + kZelkText);
}

// The update must open the file without creating it, or a mistyped path would leave a new file
// behind. A directory fails in the same way.
TEST_F(ProtdirFileTest, ReportsAFileThatCannotBeOpened) {
  EXPECT_EQ(protdir::writeZelkRecord(dir.file("missing.dbf")).status, UpdateStatus::kOpenFailed);
  EXPECT_FALSE(exists(dir.file("missing.dbf")));
  EXPECT_EQ(protdir::writeZelkRecord(dir.path()).status, UpdateStatus::kOpenFailed);
}

TEST(CheckLayoutTest, ReadsCountAndEndMark) {
  const auto withMark = protdir::checkLayout(dbfFile(rowsAB(), true));
  // Stops the test here when the layout is refused, since the lines below dereference the result.
  ASSERT_TRUE(withMark);
  EXPECT_EQ(withMark->recordCount, 2u);
  EXPECT_TRUE(withMark->hasEndMark);
  const auto without = protdir::checkLayout(dbfFile(rowsAB(), false));
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->hasEndMark);
}

// The layout claims 1000 records while the bytes hold one. Record 1 would start at 193 + 65 = 258,
// where just the end mark is left, so the search must be bounded by the size of the data as well
// as by the count.
TEST(FindZelkRecordTest, StaysInsideTheBytesForALayoutOfAnotherFile) {
  const Bytes file = dbfFile({{"A", "", "", "", ""}});
  EXPECT_FALSE(protdir::findZelkRecord(file, protdir::ProtdirLayout{1000, true}));
}

}  // namespace
}  // namespace protdir_test
