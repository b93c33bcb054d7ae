// Address and option texts, reference texts and block limits.
#include "unit_model.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "address_spaces.h"

namespace zelk {
namespace {

using Address = std::array<std::uint8_t, 5>;

// Each run of digits becomes one byte and other characters only separate. Leading text adds no
// field ("unit 7:3" gives 7, 3), but two separators in a row leave a 0 between them. Values keep
// their low 8 bits: 300 - 256 = 44, 1000 - 768 = 232. Numbers after the fifth are dropped.
TEST(UnitAddressText, ParsesIntoFiveBytes) {
  const struct {
    const char* text;
    Address bytes;
  } cases[] = {
      {"12", {12, 0, 0, 0, 0}},
      {"1.2.3.4.5.6", {1, 2, 3, 4, 5}},
      {"300", {44, 0, 0, 0, 0}},
      {"1..2", {1, 0, 2, 0, 0}},
      {"unit 7:3", {7, 3, 0, 0, 0}},
      {"abc", {0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0, 0}},
      {"255.256.1000", {255, 0, 232, 0, 0}},
      {"9/8/7/6/5/4/3", {9, 8, 7, 6, 5}},
  };
  for (const auto& c : cases) {
    Address got{};
    parseUnitAddress(c.text, got.data());
    // Streaming a null char pointer is undefined, so the null case prints a placeholder.
    EXPECT_EQ(got, c.bytes) << (c.text ? c.text : "(null)");
  }
}

TEST(UnitAddressText, StopsAtTheLengthLimit) {
  // A text far longer than any address: the parser looks at the first kMaxUnitText characters.
  std::string text(kMaxUnitText, '.');
  // The 9 lands at index kMaxUnitText + 1, beyond the part that is looked at.
  text = "5" + text + "9";
  Address got{};
  parseUnitAddress(text.c_str(), got.data());
  EXPECT_EQ(got, (Address{5, 0, 0, 0, 0}));
}

// Only digits that end the text count, so "a12b" gives 0 and "7x10" gives 10. The value keeps 16
// bits: 65537 - 65536 = 1.
TEST(UnitOptionText, TrailingDigits) {
  const struct {
    const char* text;
    std::uint32_t option;
  } cases[] = {
      {"base1", 1}, {"none", 0},  {"x2", 2},   {"", 0},      {nullptr, 0},
      {"0", 0},     {"65537", 1}, {"a12b", 0}, {"7x10", 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseUnitOption(c.text), c.option) << (c.text ? c.text : "(null)");
}

// The number is one-based and keeps five digits: 123456 + 1 becomes 23457. A bit address in space
// 3 is first divided by 16: 35 / 16 = 2, hence 400003. Space 0x13 gives the same prefix as 3.
TEST(ReferenceText, PrefixAndFiveDigits) {
  const struct {
    std::int32_t space;
    std::int16_t unitBits;
    std::int32_t address;
    const char* text;
  } cases[] = {
      {3, 16, 0, "400001"},      {3, 1, 35, "400003"}, {1, 1, 99, "000100"},
      {2, 1, 0, "100001"},       {4, 16, 9, "300010"}, {0x13, 16, 4, "400005"},
      {3, 16, 123456, "423457"}, {1, 16, 3, "000004"},
  };
  for (const auto& c : cases) {
    char out[7] = "xxxxxx";
    ASSERT_TRUE(referenceText(c.space, c.unitBits, c.address, out));
    EXPECT_STREQ(out, c.text) << c.space << "/" << c.unitBits << "/" << c.address;
  }
}

TEST(ReferenceText, UnsupportedSpaceLeavesTheBufferAlone) {
  for (std::int32_t space : {0, 5, 15}) {
    char out[7] = "xxxxxx";
    EXPECT_FALSE(referenceText(space, 16, 0, out));
    EXPECT_STREQ(out, "xxxxxx");
  }
}

// The second limit is maxBits / unitBits, rounded down: 500 / 16 = 31. The third is also capped at
// 960 bits: 960 / 16 = 60, while 31 stays 31.
TEST(BlockLimits, ByMaxBitsAndUnitBits) {
  const struct {
    std::int32_t space;
    std::int16_t unitBits, maxBits;
    std::int16_t expect[3];
  } cases[] = {
      {3, 16, 2000, {16, 125, 60}},
      {1, 1, 2000, {1, 2000, 960}},
      {3, 16, 500, {16, 31, 31}},
      {2, 1, 500, {1, 500, 500}},
      // unitBits 0: the space's own bits per unit.
      {4, 0, 2000, {16, 125, 60}},
      {1, 0, 2000, {1, 2000, 960}},
  };
  for (const auto& c : cases) {
    std::int16_t out[3] = {-1, -1, -1};
    ASSERT_TRUE(blockLimits(c.space, c.unitBits, c.maxBits, out));
    EXPECT_EQ(out[0], c.expect[0]);
    EXPECT_EQ(out[1], c.expect[1]);
    EXPECT_EQ(out[2], c.expect[2]);
  }
}

// On failure the first two entries still become 1; the third keeps its preset -1.
TEST(BlockLimits, UnsupportedSpace) {
  std::int16_t out[3] = {-1, -1, -1};
  EXPECT_FALSE(blockLimits(5, 16, 2000, out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], -1);
}

}  // namespace
}  // namespace zelk
