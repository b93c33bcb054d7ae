// The ZELK record's text and the TAG test.
#include "zelk_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The widths 16 + 16 + 10 + 10 + 12 add up to 64, the record without its flag byte. The two
// numbers are padded on the left, the texts on the right.
TEST(ZelkFieldDataTest, HoldsTheFiveFieldsAtTheirPlaces) {
  const std::string data = protdir::kZelkFieldData;
  // An assertion rather than an expectation, because substr throws when its start lies past the
  // end.
  ASSERT_EQ(data.size(), 64u);
  EXPECT_EQ(data.substr(0, 16), "ZELK            ");   // TAG
  EXPECT_EQ(data.substr(16, 16), "ZELK            ");  // FILE
  EXPECT_EQ(data.substr(32, 10), "       400");        // BITBLOCK
  EXPECT_EQ(data.substr(42, 10), "      2000");        // MAXLENGTH
  EXPECT_EQ(data.substr(52, 12), "0x37f       ");      // OPTIONS
}

struct TagCase {
  std::string tag;  // 6 bytes
  bool zelk;
};

class TagIsZelkTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagIsZelkTest, ComparesTheFirstFourKeptLetters) {
  const TagCase& c = GetParam();
  // The function under test gets a bare pointer without a length, so the six bytes must be there
  // before the call.
  ASSERT_EQ(c.tag.size(), 6u);
  EXPECT_EQ(protdir::tagIsZelk(reinterpret_cast<const std::uint8_t*>(c.tag.data())), c.zelk)
      << c.tag;
}

// Dropped bytes do not use up a place: "ZEL", two zero bytes and "K" leave ZELK, while a kept 30
// or blank takes a place and breaks the match. Literals with zero bytes pass the length 6, as the
// string would otherwise end at the first zero. "\x1D" is split from "ELK" because the E would be
// read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagIsZelkTest,
    ::testing::Values(TagCase{"ZELK  ", true}, TagCase{"zelk  ", true}, TagCase{"zElK99", true},
                      TagCase{"ZELKMB", true},  // only four letters are compared
                      TagCase{std::string("\x01Z\x1D"
                                          "ELK",
                                          6),
                              true},  // bytes below 30 dropped
                      TagCase{std::string("ZE\x1ALK ", 6), true},
                      TagCase{std::string("ZEL\0\0K", 6), true}, TagCase{"ZEL   ", false},
                      TagCase{" ZELK ", false},  // a blank is kept
                      TagCase{"ZEL\x1E"
                              "K ",
                              false},  // 30 itself is kept
                      TagCase{std::string("ZEL\0\0\0", 6), false}, TagCase{"ZELX  ", false},
                      TagCase{"\xDAZELK ", false},  // bytes above 127 are kept
                      TagCase{"MODNET", false}));

}  // namespace
