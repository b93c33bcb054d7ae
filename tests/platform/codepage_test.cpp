// ANSI (Windows-1252), OEM (CP850) and wide conversions.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace {

// Converts single characters and whole strings between the code pages and compares both
// directions, so a table error on either side shows up. The case tables hold chosen pairs, and a
// separate test sends the bytes 1 to 255 through wide text and back. Further tests fix what
// happens to characters without a counterpart, to empty input and to the length of the text.
struct AnsiCase {
  unsigned char ansi;
  char16_t wide;
};
// The rows from 0x80 to 0x9F matter most: there Windows-1252 departs from Latin-1, so 0x80 is
// U+20AC. From 0xA0 up the byte equals the code point, as in 0xE9.
const AnsiCase kAnsiCases[] = {
    {0x41, u'A'},      {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x92, u'\u2019'}, {0x99, u'\u2122'},
    {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
};

TEST(CodePage, AnsiToWideTable) {
  for (const AnsiCase& c : kAnsiCases) {
    std::u16string wide;
    ASSERT_TRUE(plat::ansiToWide(std::string(1, static_cast<char>(c.ansi)), &wide));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0], c.wide) << std::hex << int(c.ansi);
    std::string back;
    ASSERT_TRUE(plat::wideToAnsi(wide, &back));
    EXPECT_EQ(back, std::string(1, static_cast<char>(c.ansi)));
  }
}

TEST(CodePage, EveryAnsiByteRoundTrips) {
  std::string all;
  // The range includes bytes such as 0x81 that Windows-1252 leaves without a character; they must
  // survive the round trip as well.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide;
  ASSERT_TRUE(plat::ansiToWide(all, &wide));
  ASSERT_EQ(wide.size(), all.size());
  std::string back;
  ASSERT_TRUE(plat::wideToAnsi(wide, &back));
  EXPECT_EQ(back, all);
}

TEST(CodePage, UnmappableWideCharacterFails) {
  std::string out;
  // Cleared first, so the error read below must come from the failed conversion.
  plat::setLastError(0);
  EXPECT_FALSE(plat::wideToAnsi(u"a\u4E2Db", &out));
  EXPECT_EQ(plat::getLastError(), plat::kErrorNoUnicodeTranslation);
  EXPECT_TRUE(plat::wideToAnsi(u"", &out));
  EXPECT_TRUE(out.empty());
}

struct OemCase {
  unsigned char oem, ansi;
};
const OemCase kOemCases[] = {
    {0x41, 0x41}, {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x85, 0xE0},
    {0x8A, 0xE8}, {0x9C, 0xA3}, {0xA4, 0xF1}, {0xE1, 0xDF}, {0xF8, 0xB0},
};

TEST(CodePage, OemAnsiTable) {
  for (const OemCase& c : kOemCases) {
    std::string oem(1, static_cast<char>(c.oem)), ansi(1, static_cast<char>(c.ansi));
    EXPECT_EQ(plat::oemToAnsi(oem), ansi) << std::hex << int(c.oem);
    EXPECT_EQ(plat::ansiToOem(ansi), oem) << std::hex << int(c.ansi);
  }
}

TEST(CodePage, OemTextKeepsLengthAndAscii) {
  // A hex escape takes in every hex digit after it; the "t" is none, so \x82 ends where it should.
  std::string text = "Pompe \x82tage 3\x9C";  // "Pompe étage 3£" in CP850
  std::string ansi = plat::oemToAnsi(text);
  EXPECT_EQ(ansi, "Pompe \xE9tage 3\xA3");
  EXPECT_EQ(plat::oemToAnsi(std::string()), "");
  // Box drawing has no ANSI character: one byte still gives one byte.
  EXPECT_EQ(plat::oemToAnsi("\xC4\xB3").size(), 2u);
}

TEST(CodePage, AnsiToUtf8) {
  // 0xE9 grows to two bytes and 0x80, the euro sign, to three, so 3 bytes become 6.
  EXPECT_EQ(plat::ansiToUtf8("A\xE9\x80"), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(plat::ansiToUtf8(""), "");
}

}  // namespace
