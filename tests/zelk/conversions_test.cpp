// Value conversions, both ways, for every type and setting.
#include "conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks how host values become register bytes and how they come back. Each row of kCases feeds
// two tests: one encodes `host` and expects `wire`, the other decodes `wire` and expects `host`,
// or `readBack` where the round trip changes the value. The tests after the table take up what
// such rows do not cover: text, bits from coils and registers, unsupported types, incomplete
// values and bits merged into a register image. Several output buffers start as 0xAA, so that a
// byte left unwritten shows.
struct Case {
  const char* name;
  std::uint8_t dataType;
  ConversionSettings settings;
  Bytes host;      // host layout
  Bytes wire;      // what goes out on a write
  Bytes readBack;  // what reading `wire` gives; empty: `host` itself
};

// Leaves registerBitReverse at its default; the tests that depend on it set it themselves.
ConversionSettings with(int floatMode, int longDataType, int sendBcdSwap, int stringReverse) {
  ConversionSettings s;
  s.floatMode = floatMode;
  s.longDataType = longDataType;
  s.sendBcdSwap = sendBcdSwap;
  s.stringReverse = stringReverse;
  return s;
}

// Lowest byte first whatever the machine's own order: 123456 is 0x0001E240 and gives 40 E2 01 00.
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Long types 0 and 2 split the value in decimal: 123456 is 12 * 10000 + 3456, so the registers are
// 0x000C and 0x0D80. Types 1 and 3 split it in binary into 0x0001 and 0xE240. Types 0 and 1 send
// the high part first, 2 and 3 the low part. For floats, modes 0 and 2 send the low register
// first, 1 and 3 the high one; modes 2 and 3 also keep the host's byte order inside a register.
// Settings out of range, 9 and 7 here, act as 0.
const Case kCases[] = {
    // Floats: 1.0 is 00 00 80 3F in host order.
    {"float mode 0",
     kTypeFloat,
     with(0, 0, 1, 0),
     {0x00, 0x00, 0x80, 0x3F},
     {0x00, 0x00, 0x3F, 0x80},
     {}},
    {"float mode 1",
     kTypeFloat,
     with(1, 0, 1, 0),
     {0x00, 0x00, 0x80, 0x3F},
     {0x3F, 0x80, 0x00, 0x00},
     {}},
    {"float mode 2",
     kTypeFloat,
     with(2, 0, 1, 0),
     {0x00, 0x00, 0x80, 0x3F},
     {0x00, 0x00, 0x80, 0x3F},
     {}},
    {"float mode 3",
     kTypeFloat,
     with(3, 0, 1, 0),
     {0x00, 0x00, 0x80, 0x3F},
     {0x80, 0x3F, 0x00, 0x00},
     {}},
    {"float mode 9 as 0",
     kTypeFloat,
     with(9, 0, 1, 0),
     {0x00, 0x00, 0x80, 0x3F},
     {0x00, 0x00, 0x3F, 0x80},
     {}},
    {"two floats mode 1",
     kTypeFloat,
     with(1, 0, 1, 0),
     {1, 2, 3, 4, 5, 6, 7, 8},
     {4, 3, 2, 1, 8, 7, 6, 5},
     {}},
    // Longs: 123456.
    {"long type 0", kTypeInt32, with(0, 0, 1, 0), le32(123456), {0x00, 0x0C, 0x0D, 0x80}, {}},
    {"long type 1", kTypeInt32, with(0, 1, 1, 0), le32(123456), {0x00, 0x01, 0xE2, 0x40}, {}},
    {"long type 2", kTypeInt32, with(0, 2, 1, 0), le32(123456), {0x0D, 0x80, 0x00, 0x0C}, {}},
    {"long type 3", kTypeInt32, with(0, 3, 1, 0), le32(123456), {0xE2, 0x40, 0x00, 0x01}, {}},
    {"long type 7 as 0", kTypeInt32, with(0, 7, 1, 0), le32(123456), {0x00, 0x0C, 0x0D, 0x80}, {}},
    {"negative long type 1",
     kTypeInt32,
     with(0, 1, 1, 0),
     le32(0xFFFFFFFE),
     {0xFF, 0xFF, 0xFF, 0xFE},
     {}},
    // 4294967295 / 10000 = 429496 does not fit a register: the low 16 bits go out.
    {"long type 0 overflow",
     kTypeInt32,
     with(0, 0, 1, 0),
     le32(4294967295u),
     {0x8D, 0xB8, 0x1C, 0x7F},
     le32(362807295)},
    // Integers.
    {"int16", kTypeInt16, with(0, 0, 1, 0), {0x34, 0x12, 0xFF, 0x80}, {0x12, 0x34, 0x80, 0xFF}, {}},
    // BCD16 1234.
    {"bcd16 plain", kTypeBcd16, with(0, 0, 1, 0), {0xD2, 0x04}, {0x12, 0x34}, {}},
    {"bcd16 swapped", kTypeBcd16, with(0, 0, 0, 0), {0xD2, 0x04}, {0x34, 0x12}, {0x54, 0x0D}},
    // 12345: the ten-thousands digit is dropped.
    {"bcd16 five digits", kTypeBcd16, with(0, 0, 1, 0), {0x39, 0x30}, {0x23, 0x45}, {0x29, 0x09}},
    // BCD32 12345678.
    {"bcd32", kTypeBcd32, with(0, 0, 1, 0), le32(12345678), {0x12, 0x34, 0x56, 0x78}, {}},
    {"bcd32 nine digits",
     kTypeBcd32,
     with(0, 0, 1, 0),
     le32(912345678),
     {0x12, 0x34, 0x56, 0x78},
     le32(12345678)},
};

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, WritesTheWireBytes) {
  const Case& c = GetParam();
  // Encoding keeps the length, so the output is as long as the host bytes.
  Bytes wire(c.host.size(), 0xAA);
  ASSERT_TRUE(encodeValues(c.dataType, c.host.data(), c.host.size(), wire.data(), c.settings));
  EXPECT_EQ(wire, c.wire);
}

// Two examples of a changed value: in the overflow row the registers hold 36280 and 7295, which
// read back as 36280 * 10000 + 7295 = 362807295. In the swapped BCD row, 1234 goes out as 34 12
// and is read as 3412 (0x0D54), because the swap applies to writes only.
TEST_P(ConversionTable, ReadsTheHostValueBack) {
  const Case& c = GetParam();
  Bytes host(c.wire.size(), 0xAA);
  // The second argument tells that the bytes come from registers; the coil test below passes
  // false.
  ASSERT_TRUE(
      decodeValues(c.dataType, true, c.wire.data(), c.wire.size(), host.data(), c.settings));
  EXPECT_EQ(host, c.readBack.empty() ? c.host : c.readBack);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ConversionTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "long type 7 as 0" becomes "long_type_7_as_0". Row names
                             // must still differ after this.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Conversions, Bcd16ReadsEitherSwapSettingTheSame) {
  const Bytes wire = {0x12, 0x34};
  for (int swap : {0, 1}) {
    Bytes host(2);
    decodeValues(kTypeBcd16, true, wire.data(), 2, host.data(), with(0, 0, swap, 0));
    EXPECT_EQ(host, (Bytes{0xD2, 0x04})) << "SendBCDSwap " << swap;
  }
}

TEST(Conversions, BcdNibblesAboveNineAreTakenAtFaceValue) {
  Bytes host(2);
  const Bytes wire = {0x0F, 0xA0};  // nibbles 0, 15, 10, 0 -> 0 + 1500 + 100 + 0
  decodeValues(kTypeBcd16, true, wire.data(), 2, host.data(), with(0, 0, 1, 0));
  EXPECT_EQ(host[0] | host[1] << 8, 1600);
  Bytes host32(4);
  const Bytes wire32 = {0x00, 0x00, 0x00, 0x1F};  // units 15, tens 1 -> 25
  decodeValues(kTypeBcd32, true, wire32.data(), 4, host32.data(), with(0, 0, 1, 0));
  EXPECT_EQ(host32, le32(25));
}

TEST(Conversions, TextPairsExchangeUnlessStringReverse) {
  const char text[] = "ABCD";
  Bytes wire(6, 0xAA);
  // Four characters go into three registers: the last two bytes must be overwritten with zeros.
  // Only this first call proves it, since the second starts from a buffer that already ends in
  // zeros.
  encodeText(text, 4, wire.data(), 6, with(0, 0, 1, 0));
  EXPECT_EQ(wire, (Bytes{'B', 'A', 'D', 'C', 0, 0}));
  encodeText(text, 4, wire.data(), 6, with(0, 0, 1, 1));
  EXPECT_EQ(wire, (Bytes{'A', 'B', 'C', 'D', 0, 0}));

  Bytes host(4);
  const Bytes fromWire = {'B', 'A', 'D', 'C'};
  decodeValues(kTypeText, true, fromWire.data(), 4, host.data(), with(0, 0, 1, 0));
  EXPECT_EQ(host, (Bytes{'A', 'B', 'C', 'D'}));
  decodeValues(kTypeText, true, fromWire.data(), 4, host.data(), with(0, 0, 1, 1));
  EXPECT_EQ(host, fromWire);
}

TEST(Conversions, BitsFromCoilsAreCopied) {
  // Reversing the bits of either byte would show, as 0x01 and 0x80 are each other's mirror image.
  const Bytes wire = {0x01, 0x80};
  Bytes host(2);
  decodeValues(kTypeBits, false, wire.data(), 2, host.data(), with(0, 0, 1, 0));
  EXPECT_EQ(host, wire);
}

TEST(Conversions, BitsFromRegistersFollowRegisterBitReverse) {
  // Register 0 = 0x8001 (bits 15 and 0), register 1 = 0x0002 (bit 1).
  const Bytes wire = {0x80, 0x01, 0x00, 0x02};
  // Host bits are packed lowest first: element 30 is bit 6 of byte 3.
  auto element = [](const Bytes& host, int i) { return (host[i / 8] >> (i % 8)) & 1; };
  ConversionSettings s;
  Bytes host(4);
  s.registerBitReverse = 0;  // element 16j + k is bit 15 - k of register j
  decodeValues(kTypeBits, true, wire.data(), 4, host.data(), s);
  EXPECT_EQ(element(host, 0), 1);
  EXPECT_EQ(element(host, 15), 1);
  EXPECT_EQ(element(host, 1), 0);
  // Register 1 tells the two settings apart: its bit 1 is element 16 + 14 here and 16 + 1 below.
  // Register 0 reads the same both ways, because 0x8001 is symmetrical.
  EXPECT_EQ(element(host, 16 + 14), 1);
  EXPECT_EQ(element(host, 16 + 1), 0);
  s.registerBitReverse = 1;  // element 16j + k is bit k of register j
  decodeValues(kTypeBits, true, wire.data(), 4, host.data(), s);
  EXPECT_EQ(element(host, 0), 1);
  EXPECT_EQ(element(host, 15), 1);
  EXPECT_EQ(element(host, 16 + 1), 1);
  EXPECT_EQ(element(host, 16 + 14), 0);
}

TEST(Conversions, BitReverseTable) {
  EXPECT_EQ(bitReverse(0x01), 0x80);
  EXPECT_EQ(bitReverse(0x80), 0x01);
  EXPECT_EQ(bitReverse(0x0F), 0xF0);
  // 0xA5 is 10100101, the same from both ends, while 0x12, 00010010, becomes 01001000 or 0x48.
  EXPECT_EQ(bitReverse(0xA5), 0xA5);
  EXPECT_EQ(bitReverse(0x12), 0x48);
}

TEST(Conversions, UnsupportedTypesLeaveTheHostBufferAlone) {
  const Bytes wire = {1, 2, 3, 4};
  for (std::uint8_t type : {6, 8, 255}) {
    Bytes host(4, 0xAA);
    EXPECT_FALSE(decodeValues(type, true, wire.data(), 4, host.data(), ConversionSettings{}));
    EXPECT_EQ(host, Bytes(4, 0xAA));
    Bytes out(4, 0xAA);
    // For encoding only the refusal is checked, not what happens to the output buffer.
    EXPECT_FALSE(encodeValues(type, wire.data(), 4, out.data(), ConversionSettings{}));
  }
}

TEST(Conversions, FloatBytesAfterTheLastWholeGroupAreLeftAlone) {
  // One whole float of four bytes, then two bytes that cannot form another; their places in the
  // host buffer must keep 0xAA.
  const Bytes wire = {0x00, 0x00, 0x3F, 0x80, 0x11, 0x22};
  Bytes host(6, 0xAA);
  decodeValues(kTypeFloat, true, wire.data(), 6, host.data(), ConversionSettings{});
  EXPECT_EQ(host, (Bytes{0x00, 0x00, 0x80, 0x3F, 0xAA, 0xAA}));
}

TEST(Conversions, PartialValueOnWriteReadsNothingPastTheHostBytes) {
  // Six host bytes of longs: the second value has only its low half; nothing beyond is read.
  std::vector<std::uint8_t> host = {0x40, 0xE2, 0x01, 0x00, 0x05, 0x00};
  Bytes wire(6, 0xAA);
  ConversionSettings s;
  // With the low register first, the half that is present belongs to the register that still fits:
  // 123456 gives E2 40 00 01 and the lone 0x0005 gives 00 05.
  s.longDataType = 3;  // low register first
  encodeValues(kTypeInt32, host.data(), host.size(), wire.data(), s);
  EXPECT_EQ(wire, (Bytes{0xE2, 0x40, 0x00, 0x01, 0x00, 0x05}));
}

// `address` counts bits, sixteen to a register, and the image starts at the register that holds
// it: address 80 is the first element of a two-byte image. Host bits are taken lowest first, image
// registers high byte first.
struct MergeCase {
  std::int32_t address;
  std::int32_t count;
  bool registerBitReverse;
  Bytes hostBits;
  Bytes imageBefore;
  Bytes imageAfter;
};

// Traced for address 14, three bits, host 0x05, no reverse: elements 14, 15 and 16 get 1, 0 and 1.
// Element 14 is bit 15 - 14 = 1 of the first register, giving 00 02, and element 16 is bit 15 of
// the second, giving 80 00. The rows that start from 0xFF show that zeros are written as well and
// that neighbouring bits stay.
TEST(Conversions, BitMergeChangesOnlyTheRequestsBits) {
  const MergeCase cases[] = {
      // Bit 0 of register 5 (address 80): MSB without RegisterBitReverse, LSB with it.
      {80, 1, false, {0x01}, {0x00, 0x00}, {0x80, 0x00}},
      {80, 1, true, {0x01}, {0x00, 0x00}, {0x00, 0x01}},
      {80, 1, false, {0x00}, {0xFF, 0xFF}, {0x7F, 0xFF}},
      {80, 1, true, {0x00}, {0xFF, 0xFF}, {0xFF, 0xFE}},
      // Three bits from bit 14 of a register into the next one.
      {14, 3, true, {0x05}, {0x00, 0x00, 0x00, 0x00}, {0x40, 0x00, 0x00, 0x01}},
      {14, 3, false, {0x05}, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x02, 0x80, 0x00}},
      {14, 3, false, {0x02}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFD, 0x7F, 0xFF}},
  };
  for (const MergeCase& c : cases) {
    // mergeBits works in place, so the row's own image is copied.
    Bytes image = c.imageBefore;
    mergeBits(image.data(), image.size(), c.address, c.count, c.hostBits.data(),
              c.registerBitReverse);
    EXPECT_EQ(image, c.imageAfter)
        << "address " << c.address << " reverse " << c.registerBitReverse;
  }
}

TEST(Conversions, BitWrittenAtAnAddressReadsBackThere) {
  for (bool reverse : {false, true}) {
    for (std::int32_t address = 0; address < 32; ++address) {
      Bytes image(4, 0);
      const Bytes one = {0x01};
      // The address is reduced to its place within a register, so the bit lands in the first
      // register even for 16 to 31; those rounds repeat places 0 to 15 with an image size of 2
      // instead of 4.
      mergeBits(image.data(), image.size() - 2 * (address / 16) + 0, address % 16, 1, one.data(),
                reverse);
      Bytes host(4, 0);
      ConversionSettings s;
      s.registerBitReverse = reverse ? 1 : 0;
      // Two bytes suffice, as only the first register was written. Merging and decoding must agree
      // on the bit order under the same setting.
      decodeValues(kTypeBits, true, image.data(), 2, host.data(), s);
      const int element = address % 16;
      EXPECT_EQ((host[element / 8] >> (element % 8)) & 1, 1) << address << " " << reverse;
    }
  }
}

}  // namespace
}  // namespace zelk
