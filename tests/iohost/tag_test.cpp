// Tags as users write them, the blocks they ask for and their values.
#include "iohost/tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs tables of tag texts through the parser, then checks the block each tag asks for and the
// conversion of its values to host bytes and back. A tag is used further only after its parse
// succeeded. Bit tags need the most care: a read is widened to whole bytes or registers and
// firstBit tells where the wanted bits begin, while a write addresses exactly the bits named.
struct BlockCase {
  const char* text;
  std::int32_t space;
  std::int32_t address;
  std::int16_t count;
  std::int16_t unitBits;
  std::uint8_t dataType;
  int firstBit;
};

// Addresses count from 0, so 300010 becomes 9, and count is in units of unitBits: two reals take 4
// registers, five characters take 3. For 400006.3:bit[14] the block starts at 5 * 16 = 80, and
// bits 3 to 16 need two registers, hence 32.
const BlockCase kBlocks[] = {
    {"400001:int", 3, 0, 1, 16, 1, 0},
    {"300010:real[2]", 4, 9, 4, 16, 2, 0},
    {"400100:long", 3, 99, 2, 16, 4, 0},
    {"400001:longbcd", 3, 0, 2, 16, 5, 0},
    {"400005:string[5]", 3, 4, 3, 16, 7, 0},
    {"000010:bit", 1, 8, 8, 1, 0, 1},          // coil 10 (address 9) read as the byte of 8..15
    {"100001:bit[10]", 2, 0, 16, 1, 0, 0},     // whole bytes
    {"400006.0:bit", 3, 80, 16, 1, 0, 0},      // bit 0 of holding register 6 (index 5)
    {"400006.3:bit[14]", 3, 80, 32, 1, 0, 3},  // reaches into the next register
};

TEST(Tag, ReadBlocks) {
  for (const BlockCase& c : kBlocks) {
    iohost::Tag tag;
    std::string error;
    ASSERT_TRUE(iohost::parseTag(c.text, &tag, &error)) << c.text << ": " << error;
    // No case expects -1, so a call that left firstBit unset would fail.
    int firstBit = -1;
    iohost::IoBlock b = iohost::readBlockOf(tag, &firstBit);
    EXPECT_EQ(b.space, c.space) << c.text;
    EXPECT_EQ(b.address, c.address) << c.text;
    EXPECT_EQ(b.count, c.count) << c.text;
    EXPECT_EQ(b.unitBits, c.unitBits) << c.text;
    EXPECT_EQ(b.dataType, c.dataType) << c.text;
    EXPECT_EQ(firstBit, c.firstBit) << c.text;
  }
}

TEST(Tag, BitWritesAreExact) {
  iohost::Tag tag;
  std::string error;
  ASSERT_TRUE(iohost::parseTag("400006.3:bit[2]", &tag, &error));
  iohost::IoBlock b = iohost::writeBlockOf(tag);
  // 5 * 16 + 3 = 83. A widened block would start at 80 and overwrite neighbouring bits.
  EXPECT_EQ(b.address, 83);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.unitBits, 1);
}

TEST(Tag, RefusedTexts) {
  // Among the limits tried here are register number 0, bit 16 of a register, counts 0 and 126, and
  // a long at the last register, which would need one more behind it.
  const char* bad[] = {"400001",        "40001:int",       "500001:int",   "400000:int",
                       "000001:int",    "400001.16:bit",   "000001.1:bit", "400001:float",
                       "400001:int[0]", "400001:int[126]", "465536:long",  "400001:int[2",
                       "400001.2:int"};
  for (const char* text : bad) {
    iohost::Tag tag;
    std::string error;
    EXPECT_FALSE(iohost::parseTag(text, &tag, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

struct ValueCase {
  const char* tag;
  const char* text;
  std::vector<std::uint8_t> host;
};

// Host bytes are little-endian: 300 is 0x012C, stored as 2C 01. BCD values are plain binary on
// this side, so 1234 is 0x04D2. Bits pack from the lowest up, 1 + 4 = 5, and a string ends with a
// zero byte.
const ValueCase kValues[] = {
    {"400001:int[2]", "-2 300", {0xFE, 0xFF, 0x2C, 0x01}},
    {"400001:real", "1", {0x00, 0x00, 0x80, 0x3F}},
    {"400001:bcd", "1234", {0xD2, 0x04}},
    {"400001:long", "123456", {0x40, 0xE2, 0x01, 0x00}},
    {"400001:longbcd", "12345678", {0x4E, 0x61, 0xBC, 0x00}},
    {"000001:bit[3]", "1 0 1", {0x05}},
    {"400001:string[4]", "AB", {'A', 'B', 0}},
};

TEST(Tag, ValuesBothWays) {
  for (const ValueCase& c : kValues) {
    iohost::Tag tag;
    std::string error;
    ASSERT_TRUE(iohost::parseTag(c.tag, &tag, &error)) << c.tag;
    std::vector<std::uint8_t> host;
    ASSERT_TRUE(iohost::encodeValues(tag, c.text, &host, &error)) << c.tag << ": " << error;
    EXPECT_EQ(host, c.host) << c.tag;
    EXPECT_EQ(iohost::formatValues(tag, host.data(), host.size(), 0), c.text) << c.tag;
  }
}

TEST(Tag, BadValuesAndShortBuffers) {
  iohost::Tag tag;
  std::string error;
  std::vector<std::uint8_t> host;
  ASSERT_TRUE(iohost::parseTag("400001:bcd[2]", &tag, &error));
  EXPECT_FALSE(iohost::encodeValues(tag, "1", &host, &error));        // too few values
  // Four BCD digits reach 9999 at most.
  EXPECT_FALSE(iohost::encodeValues(tag, "1 10000", &host, &error));  // out of range
  EXPECT_FALSE(iohost::encodeValues(tag, "1 x", &host, &error));
  const std::uint8_t two[] = {1, 0};
  // Two values need four bytes; the one that lacks its bytes is shown as a question mark.
  EXPECT_EQ(iohost::formatValues(tag, two, sizeof two, 0), "1 ?");  // never past the buffer
  ASSERT_TRUE(iohost::parseTag("400001:string[2]", &tag, &error));
  EXPECT_FALSE(iohost::encodeValues(tag, "ABC", &host, &error));
}

}  // namespace
