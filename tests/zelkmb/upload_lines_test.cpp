// The lines of the upload files, byte for byte.
#include "upload_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"

namespace zelkmb_test {
namespace {

// A single byte, the broken bar in Latin-1 and Windows-1252. In UTF-8 the same character takes two
// bytes, so it is written as an escape to keep the comparison independent of the source file's
// encoding.
const std::string kBar = "\xA6";

// Local times depend on the zone, so each test starts in UTC and restores it afterwards; a test
// that sets another zone does not affect the next.
class UploadLines : public ::testing::Test {
 protected:
  void SetUp() override { plat::setTimeZone("UTC0"); }
  void TearDown() override { plat::setTimeZone("UTC0"); }
};

// The ident shows its low 16 bits in six hexadecimal digits: 0x00038012 loses the 3 and becomes
// 008012.
TEST_F(UploadLines, HistoryLineJoinsTheFieldsWithTheBrokenBar) {
  const HistoryRecord record{937225965, 0x00038012, -5};  // 1999-09-13 12:32:45 UTC
  EXPECT_EQ(zelkmb::HistoryLine(0, record, zelkmb::HistoryTimeText(record.time)),
            "   0 " + kBar + " Mon Sep 13 12:32:45 1999 " + kBar + " 008012 " + kBar + " -5\r\n");
}

// The index is padded to four characters but never cut, so 12345 takes five. The value has no
// padding at all, which the two 32-bit extremes show.
TEST_F(UploadLines, HistoryFieldsKeepTheirWidthsAndGrowPastThem) {
  struct Case {
    std::int32_t index;
    std::uint32_t ident;
    std::int32_t value;
    std::string expected;
  };
  const Case cases[] = {
      {7, 0x0000000A, 1, "   7 | T | 00000A | 1\r\n"},
      {12345, 0xFFFFFFFF, 2147483647, "12345 | T | 00FFFF | 2147483647\r\n"},
      {9999, 0x00088201, -2147483647 - 1, "9999 | T | 008201 | -2147483648\r\n"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // Cases are written with a plain '|' for legibility and converted here. The search can restart
    // from the beginning each time because the replacement byte is not '|', so the loop ends.
    for (std::size_t at = expected.find('|'); at != std::string::npos; at = expected.find('|'))
      expected.replace(at, 1, kBar);
    EXPECT_EQ(zelkmb::HistoryLine(c.index, HistoryRecord{0, c.ident, c.value}, "T"), expected);
  }
}

TEST_F(UploadLines, TimeTextIsTheLocalCtimeFormWithoutNewline) {
  // A POSIX zone five hours behind UTC without summer time: 1709280000 is 08:00 UTC and must read
  // 03:00. The one-digit day is padded with a space, as ctime does.
  plat::setTimeZone("EST5");
  EXPECT_EQ(zelkmb::HistoryTimeText(1709280000), "Fri Mar  1 03:00:00 2024");
  EXPECT_EQ(zelkmb::HistoryTimeText(937225965), "Mon Sep 13 07:32:45 1999");
}

// A converter that has no local form for any time; the empty string makes HistoryTimeText use its
// fixed text.
std::string NoLocalTime(std::int64_t) {
  return std::string();
}

TEST_F(UploadLines, TimeWithoutLocalFormGivesAFixedTextOfTheSameWidth) {
  const std::string text = zelkmb::HistoryTimeText(1234, NoLocalTime);
  EXPECT_EQ(text, "??? ??? ?? ??:??:?? ????");
  EXPECT_EQ(text.size(), zelkmb::HistoryTimeText(1234).size());
  EXPECT_EQ(zelkmb::HistoryLine(1, HistoryRecord{1234, 5, 6}, text),
            "   1 " + kBar + " ??? ??? ?? ??:??:?? ???? " + kBar + " 000005 " + kBar + " 6\r\n");
}

AlertRecord Alert(std::int32_t code, std::int32_t attribute, int bit7, int bit6) {
  // Zeroed first, so the text is empty and terminated until a test fills it.
  AlertRecord a{};
  a.code = code;
  a.attribute = attribute;
  a.statusBit7 = bit7;
  a.statusBit6 = bit6;
  return a;
}

TEST_F(UploadLines, AlertLineAsTheRtuGaveIt) {
  AlertRecord a = Alert(3, 10, 1, 0);
  std::strcpy(a.text, "ALARM");
  EXPECT_EQ(zelkmb::AlertLine(a), "    3 | 0A | 1 | 0 | ALARM \r\n");
  AlertRecord b = Alert(255, 0xFF, 0, 1);
  std::strcpy(b.text, "PUMP1   ..01/03/24 10:11:12 Started");
  EXPECT_EQ(zelkmb::AlertLine(b), "  255 | FF | 0 | 1 | PUMP1   ..01/03/24 10:11:12 Started \r\n");
}

TEST_F(UploadLines, AlertTextStopsAtItsTerminatorOrAtTheEndOfTheField) {
  AlertRecord a = Alert(0, 0, 0, 0);
  // Copied by length, as strcpy would stop at the inner zero and never place the CD that must not
  // appear in the line.
  std::memcpy(a.text, "AB\0CD", 5);
  EXPECT_EQ(zelkmb::AlertLine(a), "    0 | 00 | 0 | 0 | AB \r\n");
  AlertRecord full = Alert(1, 2, 0, 0);
  // With all 80 bytes filled, the line is right only if reading is bounded by the field's size as
  // well as by a terminator.
  std::memset(full.text, 'X', sizeof full.text);  // no terminator anywhere
  EXPECT_EQ(zelkmb::AlertLine(full), "    1 | 02 | 0 | 0 | " + std::string(80, 'X') + " \r\n");
}

}  // namespace
}  // namespace zelkmb_test
