// The INI component: its file name in the Windows directory and its typed reads and writes.
#include "ini_component.h"

#include <gtest/gtest.h>

#include "dbf_fixture.h"
#include "platform/files.h"

namespace protdir_test {
namespace {

using protdir::PathStyle;
using protdir::TXInifile;

// Checks how TXInifile chooses its file and converts values. SetIniFilename keeps only the last
// part of a path and looks for it in the directory given to the constructor, while UseIniFile
// opens exactly the path it is given. The later tests read numbers and paths through that file and
// write them back. Most tests pass a scratch directory as the Windows directory, so that they
// depend on no real configuration.
TEST(XinifileTest, IgnoresTheDirectoryPartAndStoresTheNameInLowerCase) {
  ScratchDir windows;
  writeText(windows.file("Host.INI"), "[S]\nk=found\n");
  TXInifile ini(windows.path());

  ini.SetIniFilename("D:\\Setup\\Host.INI");

  EXPECT_EQ(ini.IniFilename(), "d:\\setup\\host.ini");
  // Only the reported name is lowered; the file is opened as Host.INI, which matters where file
  // names are case-sensitive.
  EXPECT_EQ(ini.FileName(), windows.file("Host.INI"));
  EXPECT_EQ(ini.ReadiniString("S", "k", "default"), "found");
}

TEST(XinifileTest, LooksInThePlatformWindowsDirectoryByDefault) {
  TXInifile ini;
  ini.SetIniFilename("/somewhere/else/x.ini");
  // Without a constructor argument the platform supplies the directory, and "/somewhere/else" is
  // dropped.
  EXPECT_EQ(ini.FileName(),
            protdir::joinPath(plat::windowsDirectory(), "x.ini", protdir::platformPathStyle()));
}

TEST(XinifileTest, ANewNameReplacesTheFile) {
  ScratchDir windows;
  writeText(windows.file("one.ini"), "[S]\nk=1\n");
  writeText(windows.file("Two.INI"), "[S]\nk=2\n");
  TXInifile ini(windows.path());
  ini.SetIniFilename("one.ini");
  ini.SetIniFilename("c:\\x\\Two.INI");
  // The files hold different values, so 2 shows that the second name took effect and 1 would mean
  // the first file was still in use.
  EXPECT_EQ(ini.ReadiniLong("S", "k", 0), 2);
}

TEST(XinifileTest, WithoutANameReadsGiveTheDefaultAndWritesFail) {
  const TXInifile ini;
  EXPECT_EQ(ini.ReadiniString("S", "k", "d"), "d");
  EXPECT_EQ(ini.ReadiniLong("S", "k", 7), 7);
  // An empty default must stay empty and not turn into a lone separator.
  EXPECT_EQ(ini.ReadiniPath("S", "k", ""), "");
  EXPECT_FALSE(ini.WriteiniString("S", "k", "v"));
}

TEST(XinifileTest, UseIniFileOpensTheGivenFile) {
  ScratchDir elsewhere;
  writeText(elsewhere.file("My.ini"), "[S]\nk=mine\n");
  TXInifile ini("/not/used");
  ini.UseIniFile(elsewhere.file("My.ini"));
  // Here the reported name has no directory part, unlike after SetIniFilename, which reports the
  // full path it was given.
  EXPECT_EQ(ini.IniFilename(), "my.ini");
  EXPECT_EQ(ini.ReadiniString("S", "k", ""), "mine");
}

struct LongCase {
  std::string text;
  std::int32_t expected;  // with default -99
};

// No valid text in the table stands for -99, so that result means the text was rejected and the
// default returned.
class ReadiniLongTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(ReadiniLongTest, ReadsDecimalAndHexadecimal) {
  ScratchDir windows;
  writeText(windows.file("a.ini"), "[S]\nk=" + GetParam().text + "\n");
  TXInifile ini(windows.path());
  ini.SetIniFilename("a.ini");
  EXPECT_EQ(ini.ReadiniLong("S", "k", -99), GetParam().expected) << GetParam().text;
}

// Decimal text must fit a signed 32-bit number: 2147483648 is one too many and gives the default.
// Hexadecimal text, after 0x or $, may fill all 32 bits and is then taken as signed, so 0xFFFFFFFF
// gives -1, while 0x100000000 needs a 33rd bit and is rejected. A prefix or sign without digits,
// or trailing letters as in "12a", also gives the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadiniLongTest,
    ::testing::Values(LongCase{"0", 0}, LongCase{"123", 123}, LongCase{"+5", 5},
                      LongCase{"-2147483648", INT32_MIN}, LongCase{"2147483647", INT32_MAX},
                      LongCase{"2147483648", -99}, LongCase{"0x37f", 0x37f}, LongCase{"$FF", 255},
                      LongCase{"0xFFFFFFFF", -1}, LongCase{"0x100000000", -99},
                      LongCase{"12a", -99}, LongCase{"", -99}, LongCase{"0x", -99},
                      LongCase{"-", -99}, LongCase{"99999999999999999999999", -99}));

TEST(XinifileTest, WritesAndReadsBackStringsNumbersAndPaths) {
  ScratchDir windows;
  TXInifile ini(windows.path(), PathStyle::Windows);
  ini.SetIniFilename("new.ini");
  EXPECT_TRUE(ini.WriteiniString("S", "s", "text"));
  EXPECT_TRUE(ini.WriteiniLong("S", "n", -42));
  EXPECT_TRUE(ini.WriteiniPath("S", "p", "C:\\Scada\\Bin"));
  EXPECT_TRUE(ini.WriteiniPath("S", "e", ""));
  // The first write creates the file, with CRLF line ends. WriteiniPath stores the path already
  // normalised, in lower case and with a closing backslash, but leaves an empty path empty.
  EXPECT_EQ(readText(windows.file("new.ini")),
            "[S]\r\ns=text\r\nn=-42\r\np=c:\\scada\\bin\\\r\ne=\r\n");
  EXPECT_EQ(ini.ReadiniString("S", "s", ""), "text");
  EXPECT_EQ(ini.ReadiniLong("S", "n", 0), -42);
  EXPECT_EQ(ini.ReadiniPath("S", "p", ""), "c:\\scada\\bin\\");
}

// The style belongs to the component and not to the platform: Windows style lowers the case and
// ends with a backslash, Posix style keeps the case and ends with a slash. Both can therefore be
// tested on any system.
TEST(XinifileTest, ReadiniPathNormalisesInTheComponentsStyle) {
  ScratchDir windows;
  writeText(windows.file("a.ini"), "[CTEDIT]\nBIN=C:\\Scada\\Bin\n[P]\nBIN=/opt/Scada/Bin\n");
  TXInifile win(windows.path(), PathStyle::Windows);
  win.SetIniFilename("a.ini");
  TXInifile posix(windows.path(), PathStyle::Posix);
  posix.SetIniFilename("a.ini");
  EXPECT_EQ(win.ReadiniPath("CTEDIT", "BIN", ""), "c:\\scada\\bin\\");
  EXPECT_EQ(posix.ReadiniPath("P", "BIN", ""), "/opt/Scada/Bin/");
  EXPECT_EQ(win.ReadiniPath("CTEDIT", "none", ""), "");
  EXPECT_EQ(win.ReadiniPath("CTEDIT", "none", "D:\\X"),
            "d:\\x\\");  // the default is normalised too
}

}  // namespace
}  // namespace protdir_test
