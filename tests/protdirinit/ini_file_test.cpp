// Reading and writing single INI values.
#include "ini_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "dbf_fixture.h"

namespace protdir_test {
namespace {

// Exercises IniFile on single values, reading from one sample text and writing to small files
// compared in full. The sample places the same key in two sections and mixes in comments, blanks,
// quotes, an empty value and a repeated key, and each read case picks out one of these. The write
// cases give the whole file before and after, so an unintended change elsewhere fails too. The
// last test checks that text which would alter the file's structure is refused.
const char kSample[] =
    "; comment=no\r\n"
    "[General]\r\n"
    "BIN=wrong section\r\n"
    "\r\n"
    " [ CTEDIT ] \r\n"
    "  Bin  =  C:\\Scada\\Bin  \r\n"
    "Quoted=\"  with blanks  \"\r\n"
    "Single='x'\r\n"
    "Half=\"x\r\n"
    ";Hidden=1\r\n"
    "Empty=\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "[Other]\r\n"
    "Only=other\r\n";

// An expected value of nullopt means that the entry is not found, which is distinct from an entry
// whose value is empty.
struct ReadCase {
  std::string section, key;
  std::optional<std::string> expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  ScratchDir dir;
};

TEST_P(IniReadTest, FindsTheValue) {
  writeText(dir.file("a.ini"), kSample);
  const ReadCase& c = GetParam();
  EXPECT_EQ(protdir::IniFile(dir.file("a.ini")).read(c.section, c.key), c.expected);
}

// Section and key match without regard to case, and blanks around them and around the value are
// dropped. A matching pair of quotes is removed and protects the blanks inside, but the single
// quote mark of Half stays. The first Twice wins, and Only is not found because it stands in the
// next section.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest,
                         ::testing::Values(ReadCase{"CTEDIT", "BIN", "C:\\Scada\\Bin"},
                                           ReadCase{"ctedit", "bin", "C:\\Scada\\Bin"},
                                           ReadCase{"CTEDIT", "Quoted", "  with blanks  "},
                                           ReadCase{"CTEDIT", "Single", "x"},
                                           ReadCase{"CTEDIT", "Half", "\"x"},
                                           ReadCase{"CTEDIT", "Hidden", std::nullopt},
                                           ReadCase{"CTEDIT", "Empty", ""},
                                           ReadCase{"CTEDIT", "Twice", "first"},
                                           ReadCase{"CTEDIT", "Only", std::nullopt},
                                           ReadCase{"General", "BIN", "wrong section"},
                                           ReadCase{"Missing", "BIN", std::nullopt}));

// A file that does not exist reads like a missing key, without an exception.
TEST(IniReadMissingFileTest, GivesNothing) {
  ScratchDir dir;
  EXPECT_EQ(protdir::IniFile(dir.file("none.ini")).read("CTEDIT", "BIN"), std::nullopt);
}

struct WriteCase {
  const char* name;
  std::string before;  // "" : no file
  std::string section, key, value;
  std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  ScratchDir dir;
};

TEST_P(IniWriteTest, ChangesOnlyTheEntry) {
  const WriteCase& c = GetParam();
  const std::string path = dir.file("a.ini");
  // The case with an empty before text starts without a file, so write() has to create it.
  if (!c.before.empty()) writeText(path, c.before);
  EXPECT_TRUE(protdir::IniFile(path).write(c.section, c.key, c.value));
  EXPECT_EQ(readText(path), c.after);
}

// A replaced key keeps the spelling it has in the file: writing "K" changes the line to k=3. A new
// key goes directly after the section's last entry, before the blank line. Added lines follow the
// line ends already in use, a last line without one is completed first, and a new file gets CRLF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"ReplacesTheKey", "[A]\r\nk=1\r\nx=2\r\n", "a", "K", "3",
                  "[A]\r\nk=3\r\nx=2\r\n"},
        WriteCase{"AddsAfterTheLastEntryOfTheSection", "[A]\r\nx=2\r\n\r\n[B]\r\ny=1\r\n", "A", "k",
                  "v", "[A]\r\nx=2\r\nk=v\r\n\r\n[B]\r\ny=1\r\n"},
        WriteCase{"AddsTheSection", "[A]\nx=2", "B", "k", "v", "[A]\nx=2\n[B]\nk=v\n"},
        WriteCase{"CreatesTheFile", "", "CTEDIT", "BIN", "c:\\x\\", "[CTEDIT]\r\nBIN=c:\\x\\\r\n"},
        WriteCase{"KeepsComments", "[A]\n;k=0\nk=1\n", "A", "k", "2", "[A]\n;k=0\nk=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Written as they stand, the value would add a BIN line, the key would read back as k with the
// value "j=2", and the section name would open a section B. Each must be refused with the file
// unchanged.
TEST(IniWriteRefusalTest, RefusesTextsThatWouldAddEntries) {
  ScratchDir dir;
  const std::string path = dir.file("a.ini");
  writeText(path, "[A]\r\nk=1\r\n");
  const protdir::IniFile ini(path);
  EXPECT_FALSE(ini.write("A", "k", "2\r\nBIN=x"));
  EXPECT_FALSE(ini.write("A", "k=j", "2"));
  EXPECT_FALSE(ini.write("A]\n[B", "k", "2"));
  EXPECT_EQ(readText(path), "[A]\r\nk=1\r\n");
}

}  // namespace
}  // namespace protdir_test
