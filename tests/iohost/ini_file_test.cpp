// The host's ini file and the ini functions the driver reads its settings with.
#include "iohost/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "iohost/host.h"
#include "platform/files.h"
#include "platform/testing/virtual_clock.h"
#include "test_support.h"

namespace {

const char kText[] =
    "; settings of the line drivers\n"
    "[ZELK]\n"
    "FloatMode = 3\n"
    "  pad=2  \n"
    "MaxBits=0x100\n"
    "Retries=-4 tries\n"
    "Banner=\"quoted text\"\n"
    "NotANumber=abc\n"
    "FloatMode=9\n"
    "# a comment\n"
    "[CTEDIT]\n"
    "BIN=C:\\Stack\\Bin\n"
    "[zelk]\n"
    "Late=1\n";

struct NumberCase {
  const char* section;
  const char* key;
  std::int32_t fallback;
  std::int32_t expected;
};

const NumberCase kNumbers[] = {
    {"ZELK", "FloatMode", 0, 3},     // the first occurrence wins
    {"zelk", "PAD", 0, 2},           // names match without regard to case, blanks dropped
    {"ZELK", "MaxBits", 0, 256},     // hexadecimal
    {"ZELK", "Retries", 0, -4},      // a leading number with text after it
    {"ZELK", "NotANumber", 17, 17},  // no number: the fallback
    {"ZELK", "Missing", -1, -1},     // no key: the fallback
    {"OTHER", "FloatMode", 5, 5},    // no section: the fallback
    {"ZELK", "Late", 0, 1},          // a later section of the same name adds keys
};

TEST(IniFile, NumbersAndTexts) {
  iohost::IniFile ini;
  ini.parse(kText);
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(ini.number(c.section, c.key, c.fallback), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.text("ZELK", "Banner", ""), "quoted text");
  EXPECT_EQ(ini.text("ctedit", "bin", ""), "C:\\Stack\\Bin");
  EXPECT_EQ(ini.text("CTEDIT", "Nope", "dflt"), "dflt");
  ini.set("ZELK", "floatmode", "1");
  EXPECT_EQ(ini.number("ZELK", "FloatMode", 0), 1);
}

TEST(IniFile, NumbersClampTo32Bits) {
  std::int32_t v = 0;
  EXPECT_TRUE(iohost::parseLeadingNumber("99999999999", &v));
  EXPECT_EQ(v, INT32_MAX);
  EXPECT_TRUE(iohost::parseLeadingNumber("-99999999999", &v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_TRUE(iohost::parseLeadingNumber("0x", &v));  // the 0, then text
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(iohost::parseLeadingNumber("x1", &v));
  EXPECT_FALSE(iohost::parseLeadingNumber("", &v));
}

TEST(IniFile, TheDriverReadsTheFileTheHostIsPointedAt) {
  std::string path =
      plat::tempDirectory() + "iohost-test-" + std::to_string(plat::processId()) + ".ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << kText;
  }
  zelk::ctregion::Api api{};
  ASSERT_TRUE(iohost_test::loadRegionApi(&api));
  plat::VirtualClock clock;
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = path;
  {
    iohost::Host host(options);
    EXPECT_EQ(api.iniNumber("ZELK", "FloatMode", 0), 3);
    EXPECT_EQ(api.iniNumber("ZELK", "InitType", 2), 2);
    EXPECT_STREQ(api.iniText("CTEDIT", "BIN", ""), "C:\\Stack\\Bin");
    EXPECT_STREQ(api.iniText("CTEDIT", "Missing", "x"), "x");
  }
  plat::deleteFile(path);
  // With no host bound the functions give the caller's defaults.
  EXPECT_EQ(api.iniNumber("ZELK", "FloatMode", 7), 7);
  EXPECT_STREQ(api.iniText("CTEDIT", "BIN", "d"), "d");
}

TEST(IniFile, AMissingFileReadsAsEmpty) {
  iohost::IniFile ini;
  EXPECT_FALSE(ini.load("no-such-dir/none.ini"));
  EXPECT_EQ(ini.number("ZELK", "FloatMode", 4), 4);
}

}  // namespace
