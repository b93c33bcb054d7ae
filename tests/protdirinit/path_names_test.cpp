// File-name parts and the normalisation of configured directories.
#include "path_names.h"

#include <gtest/gtest.h>

namespace {

using protdir::PathStyle;

// In each case directory keeps its trailing separator, so directory + name gives path back
// unchanged.
struct SplitCase {
  std::string path, directory, name;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsAtTheLastSeparator) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(protdir::directoryPart(c.path), c.directory);
  EXPECT_EQ(protdir::fileNamePart(c.path), c.name);
}

// Both slashes count as separators on any path, whichever comes last: "c:\a/b\x.ini" splits after
// its second backslash. A drive colon ends the directory when no slash follows it, so
// "C:Protdir.dbf" gives "C:". A path ending in a separator has an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPathTest,
    ::testing::Values(SplitCase{"D:\\Setup\\Host.INI", "D:\\Setup\\", "Host.INI"},
                      SplitCase{"/opt/host/bin/Protdir.dbf", "/opt/host/bin/", "Protdir.dbf"},
                      SplitCase{"C:Protdir.dbf", "C:", "Protdir.dbf"},
                      SplitCase{"c:\\a/b\\x.ini", "c:\\a/b\\", "x.ini"},
                      SplitCase{"Protdir.dbf", "", "Protdir.dbf"}, SplitCase{"dir\\", "dir\\", ""},
                      SplitCase{"", "", ""}));

struct NormaliseCase {
  std::string value;
  PathStyle style;
  std::string expected;
};

class NormaliseDirectoryTest : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseDirectoryTest, AddsTheSeparatorAndLowersWindowsPaths) {
  const NormaliseCase& c = GetParam();
  EXPECT_EQ(protdir::normaliseDirectory(c.value, c.style), c.expected);
}

// An existing separator is not doubled. The byte 0xC9 must come through unchanged, since lowering
// covers ASCII letters alone. An empty value stays empty under both styles; adding a separator
// would turn it into the root directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseDirectoryTest,
    ::testing::Values(NormaliseCase{"C:\\Scada\\Bin", PathStyle::Windows, "c:\\scada\\bin\\"},
                      NormaliseCase{"C:\\Scada\\Bin\\", PathStyle::Windows, "c:\\scada\\bin\\"},
                      NormaliseCase{"\\\\Server\\Share", PathStyle::Windows, "\\\\server\\share\\"},
                      NormaliseCase{"C:\\\xC9t\xC9", PathStyle::Windows, "c:\\\xC9t\xC9\\"},
                      NormaliseCase{"", PathStyle::Windows, ""},
                      NormaliseCase{"/opt/Scada/Bin", PathStyle::Posix, "/opt/Scada/Bin/"},
                      NormaliseCase{"/opt/Scada/Bin/", PathStyle::Posix, "/opt/Scada/Bin/"},
                      NormaliseCase{"", PathStyle::Posix, ""}));

// Unlike normaliseDirectory, joining leaves the case alone: "C:\WINDOWS" stays in capitals. An
// empty directory adds no separator, so the bare name stays relative.
TEST(JoinPathTest, PutsOneSeparatorBetween) {
  EXPECT_EQ(protdir::joinPath("C:\\WINDOWS", "a.ini", PathStyle::Windows), "C:\\WINDOWS\\a.ini");
  EXPECT_EQ(protdir::joinPath("C:\\", "a.ini", PathStyle::Windows), "C:\\a.ini");
  EXPECT_EQ(protdir::joinPath("/etc", "a.ini", PathStyle::Posix), "/etc/a.ini");
  EXPECT_EQ(protdir::joinPath("/", "a.ini", PathStyle::Posix), "/a.ini");
  EXPECT_EQ(protdir::joinPath("", "a.ini", PathStyle::Posix), "a.ini");
}

// The characters @ and [ stand directly outside A to Z in ASCII, ` and { directly outside a to z,
// so a range that is one too wide fails here.
TEST(AsciiCaseTest, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(protdir::lowerAscii("AbZ\xC9@[`{"), "abz\xC9@[`{");
  EXPECT_EQ(protdir::upperAscii("aBz\xE9@[`{"), "ABZ\xE9@[`{");
  EXPECT_TRUE(protdir::equalIgnoringAsciiCase("PROTDIR.DBF", "Protdir.dbf"));
  // One text is a prefix of the other, so the lengths must be compared too.
  EXPECT_FALSE(protdir::equalIgnoringAsciiCase("Protdir.dbf", "Protdir.db"));
}

}  // namespace
