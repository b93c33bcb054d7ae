// String variables and memory reads: exact requests, the text rules, bounded copies of answers
// that hold more (or less) than the caller's buffer.
#include <cstring>
#include <string>

#include "rtu_sim/model.h"
#include "rtu_sim/zelk_variables.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Checks string and memory calls from both ends: data is planted in the RTU model, read through
// the library into buffers that mostly hold marker values, and compared together with the exact
// frames sent. String reads cut and trim the answer and turn OEM text into ANSI, and the wide
// calls convert on top of that; string writes send a fixed field of 63 bytes. Memory reads use
// function 0x63 and carry the bank in the request. TakeRequests hands over the frames recorded so
// far and empties the record. kText is the address shared by the StringsTest cases.
constexpr std::uint32_t kText = 0x6000;

class StringsTest : public ServicesTest {
 protected:
  // Puts the text straight into the station's state, so no frame is recorded and the read under
  // test is the first request seen.
  void SetString(const std::string& text) {
    model_.withStation(
        1, [&](rtusim::Station& st) { st.state<rtusim::StringVariables>().texts[kText] = text; });
  }
  // Copies the text out inside the callback, so that no reference into the station's state
  // outlives it.
  std::string StoredString() {
    std::string text;
    model_.withStation(
        1, [&](rtusim::Station& st) { text = st.state<rtusim::StringVariables>().texts[kText]; });
    return text;
  }
};

// The size given to the library is bufferSize, not the real size of the array. The answer is a
// std::string because one case holds a NUL in the middle, which needs an explicit length.
struct ReadCase {
  const char* name;
  std::string answer;
  std::int32_t bufferSize;
  std::string expected;
};

// Cutting comes before trimming: "AB  CD" with size 4 keeps three characters, "AB ", and then
// loses the space. One place is kept for the terminator, so "ABCDEF" with size 3 gives "AB". Dots
// are dropped when the text holds nothing else, which is why "  .." stays as it is.
TEST_F(StringsTest, ReadTextRules) {
  const ReadCase cases[] = {
      {"trailing spaces go", "ABC   ", 64, "ABC"},
      {"dots only read as empty", "...", 64, ""},
      {"dots inside stay", "A.B.", 64, "A.B."},
      {"spaces then dots", "  ..", 64, "  .."},
      {"cut to the buffer", "ABCDEF", 3, "AB"},
      {"cut then trimmed", "AB  CD", 4, "AB"},
      {"stops at a NUL", std::string("AB\0CD", 5), 64, "AB"},
      {"buffer of one", "ABC", 1, ""},
      {"empty answer", "", 64, ""},
      {"OEM text to ANSI", "Caf\x82", 64, "Caf\xE9"},
      {"longest answer into a small buffer", std::string(251, 'x'), 10, std::string(9, 'x')},
  };
  for (const ReadCase& c : cases) {
    SetString(c.answer);
    char buffer[80];
    // The array is larger than the largest size passed, 64, so the byte after the terminator can
    // be examined in each case. For "ABC   " byte 4 must still be '#', so the spaces are gone
    // before the copy and not cut off in the caller's buffer.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(OrvanReadStringAbsoluteA(handle_, 1, kText, buffer, c.bufferSize, 0), 1) << c.name;
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    // Nothing is written past the terminator nor past the buffer.
    EXPECT_EQ(buffer[c.expected.size() + 1], '#') << c.name;
  }
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), sizeof cases / sizeof cases[0]);
  // The quantity is 1 for the whole text, whatever its length or the size of the buffer.
  EXPECT_EQ(sent[0], (Bytes{1, 0x04, 0x60, 0x00, 0x00, 0x01}));
}

// A size of 0, a null buffer and an address above 16 bits are turned down before a request is
// built. The buffers keep their contents; they are not even emptied.
TEST_F(StringsTest, ReadRefusalsSendNothing) {
  char buffer[4] = "xyz";
  EXPECT_EQ(OrvanReadStringAbsoluteA(handle_, 1, kText, buffer, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(OrvanReadStringAbsoluteA(handle_, 1, kText, nullptr, 4, 0), 0);
  EXPECT_EQ(OrvanReadStringAbsoluteA(handle_, 1, 0x10000, buffer, 4, 0), 0);
  OrvanWChar wide[4] = {'a', 0};
  EXPECT_EQ(OrvanReadStringAbsoluteW(handle_, 1, kText, wide, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_EQ(wide[0], 'a');
}

// Exception 2 becomes the illegal address error, and the caller's old text survives the failed
// read.
TEST_F(StringsTest, FailedReadsLeaveTheBuffer) {
  SetString("ABC");
  Inject("exception:2");
  char buffer[8] = "keep";
  EXPECT_EQ(OrvanReadStringAbsoluteA(handle_, 1, kText, buffer, 8, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_STREQ(buffer, "keep");
}

// The text passes through two conversions: OEM 0x82 becomes ANSI 0xE9, and that becomes U+00E9.
// The buffer is viewed as char16_t because its units have 16 bits, whatever the width of the
// platform's wchar_t.
TEST_F(StringsTest, WideReadConvertsFromTheAnsiCodePage) {
  SetString("Caf\x82   ");  // OEM 0x82: e acute
  OrvanWChar wide[16];
  std::memset(wide, 0x55, sizeof wide);
  ASSERT_EQ(OrvanReadStringAbsoluteW(handle_, 1, kText, wide, 16, 0), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"Caf\u00e9");
  // A small wide buffer: the text is cut to fit with its terminator.
  std::memset(wide, 0x55, sizeof wide);
  ASSERT_EQ(OrvanReadStringAbsoluteW(handle_, 1, kText, wide, 3, 0), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"Ca");
  // The size counts characters and not bytes: 'C', 'a' and the terminator fill three units, and
  // the fourth still holds the 0x55 fill.
  EXPECT_EQ(wide[3], 0x5555);
  // A long text through the 256-character private buffer.
  SetString(std::string(251, 'y'));
  std::u16string big(400, u'#');
  ASSERT_EQ(
      OrvanReadStringAbsoluteW(handle_, 1, kText, reinterpret_cast<OrvanWChar*>(&big[0]), 400, 0),
      1);
  // Comparing 252 units takes in the terminator after the 251 characters.
  EXPECT_EQ(big.substr(0, 252), std::u16string(251, u'y') + u'\0');
}

TEST_F(StringsTest, WriteSendsSixtyThreeBytesWithoutByteCount) {
  const std::string seventy(70, 'T');
  ASSERT_EQ(OrvanWriteStringAbsoluteA(handle_, 1, kText, seventy.c_str(), 0), 1)
      << std::hex << LastError();
  ASSERT_EQ(OrvanWriteStringAbsoluteA(handle_, 1, kText, "Hello", 0), 1);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 2u);
  // The quantity 0x3F is followed directly by 63 bytes of text. An ordinary write of 63 registers
  // would have a byte count of 126 and 126 data bytes at this place. Seven of the seventy
  // characters are cut off.
  Bytes first{1, 16, 0x60, 0x00, 0x00, 0x3F};
  first.insert(first.end(), 63, 'T');
  EXPECT_EQ(sent[0], first);
  Bytes second{1, 16, 0x60, 0x00, 0x00, 0x3F, 'H', 'e', 'l', 'l', 'o'};
  // Five characters and 58 zeros make up the same 63 bytes, so the length of the frame does not
  // depend on the text.
  second.insert(second.end(), 58, 0);
  EXPECT_EQ(sent[1], second);
  EXPECT_EQ(StoredString(), "Hello");
  // Read back as the RTU now answers it.
  char buffer[64];
  ASSERT_EQ(OrvanReadStringAbsoluteA(handle_, 1, kText, buffer, 64, 0), 1);
  EXPECT_STREQ(buffer, "Hello");
}

TEST_F(StringsTest, TextStartingLikeAByteCountIsStillAStringWrite) {
  // '~' is 126, the byte count of a write of 63 registers; the frame is still the 71-byte one.
  ASSERT_EQ(OrvanWriteStringAbsoluteA(handle_, 1, kText, "~tilde", 0), 1);
  // The first character is kept, so the model did not take it for a byte count.
  EXPECT_EQ(StoredString(), "~tilde");
}

// Station 0x100 is refused like station 0 because its low byte is 0. Under Modbus a write to
// station 0 is a broadcast, which gets no answer.
TEST_F(StringsTest, WriteRefusals) {
  EXPECT_EQ(OrvanWriteStringAbsoluteA(handle_, 0, kText, "x", 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(OrvanWriteStringAbsoluteA(handle_, 0x100, kText, "x", 0), 0);
  EXPECT_EQ(OrvanWriteStringAbsoluteA(handle_, 1, kText, nullptr, 0), 0);
  EXPECT_EQ(OrvanWriteStringAbsoluteW(handle_, 1, kText, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  // A wide text of 256 characters does not fit the ANSI buffer of 256 bytes.
  std::u16string longText(256, u'w');
  EXPECT_EQ(OrvanWriteStringAbsoluteW(handle_, 1, kText,
                                      reinterpret_cast<const OrvanWChar*>(longText.c_str()), 0),
            0);
  EXPECT_EQ(LastError(), 122u);  // insufficient buffer
  // A character the ANSI code page does not have.
  const std::u16string chinese = u"\u4e2d";
  EXPECT_EQ(OrvanWriteStringAbsoluteW(handle_, 1, kText,
                                      reinterpret_cast<const OrvanWChar*>(chinese.c_str()), 0),
            0);
  // The test asks for some error here without fixing which one.
  EXPECT_NE(LastError(), 0u);
  EXPECT_TRUE(TakeRequests().empty());
}

// 255 characters and the terminator just fill the 256-byte ANSI buffer. Six bytes of header and 63
// of text make 69, so index 6 is the first character and index 68 the last one sent.
TEST_F(StringsTest, WideWriteSendsTheAnsiText) {
  std::u16string text(255, u'v');
  text[0] = u'\u00e9';
  ASSERT_EQ(OrvanWriteStringAbsoluteW(handle_, 1, kText,
                                      reinterpret_cast<const OrvanWChar*>(text.c_str()), 0),
            1);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 69u);
  EXPECT_EQ(sent[0][6], 0xE9);  // sent in the ANSI code page, not converted to OEM
  EXPECT_EQ(sent[0][68], 'v');
}

class MemoryTest : public ServicesTest {
 protected:
  // Plants the bytes that the reads expect. The 256 letters 'A' are hexadecimal digits, so bank
  // 0xFE holds 128 bytes of 0xAA.
  void SetUp() override {
    ServicesTest::SetUp();
    Configure(
        "[memory 1]\n"
        "bank 0 0x01D0 = 07 08 09\n"
        "bank 255 0xFFFC = 34 12\n"
        "bank 0xFE 0 = " +
        std::string(256, 'A') + "\n");
  }
};

// Address 0x01D0 goes out as D0 01. Bank 0 becomes 4, and bank 255 becomes 259, of which the low
// byte 0x03 is sent. The 0xEE left in buffer[1] shows that a read of one byte writes one byte.
TEST_F(MemoryTest, RequestCarriesAddressLowByteFirstAndBankPlusFour) {
  std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(OrvanReadMemory(handle_, 1, 0x01D0, 0, 1, buffer, 0), 1) << std::hex << LastError();
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[1], 0xEE);
  ASSERT_EQ(OrvanReadMemory(handle_, 1, 0xFFFC, 255, 2, buffer, 0), 1);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(buffer[1], 0x12);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x63, 0xD0, 0x01, 0x04, 0x01},
                                                {1, 0x63, 0xFC, 0xFF, 0x03, 0x02}}));
}

// The block is as long as the data planted in the bank, so the last byte of the buffer must come
// from the last byte there.
TEST_F(MemoryTest, LargestBlock) {
  std::uint8_t buffer[128];
  ASSERT_EQ(OrvanReadMemory(handle_, 1, 0, 0xFE, 128, buffer, 0), 1);
  EXPECT_EQ(buffer[127], 0xAA);
}

// The missing bank is found by the device, which costs a request; the null buffer is found by the
// library, which sends none. Hence one request in all.
TEST_F(MemoryTest, DeviceRefusalsAndCallerErrors) {
  std::uint8_t buffer[2] = {1, 2};
  EXPECT_EQ(OrvanReadMemory(handle_, 1, 0, 7, 2, buffer, 0), 0);  // no such bank
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(OrvanReadMemory(handle_, 1, 0, 0, 2, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(TakeRequests().size(), 1u);
}

// An answer's byte count decides nothing about the caller's buffer: a longer answer is cut to
// the count asked for, a shorter one refused.
TEST_F(MemoryTest, AnswersOfOtherLengths) {
  std::uint8_t answerBytes = 0;
  // Replaces the model's answer to function 0x63. The count is captured by reference, so the test
  // can change it between calls. The 8 matches the six request bytes plus the two of the CRC.
  model_.setHandler(0x63, {[&](rtusim::Station&, const rtusim::Request& r) {
                             rtusim::Pdu pdu{r.function, answerBytes};
                             pdu.insert(pdu.end(), answerBytes, 0x5A);
                             return pdu;
                           },
                           [](const std::uint8_t*, std::size_t) -> std::size_t { return 8; }});
  std::uint8_t buffer[6] = {0, 0, 0, 0, 0, 0};
  answerBytes = 250;
  ASSERT_EQ(OrvanReadMemory(handle_, 1, 0, 0, 4, buffer, 0), 1);
  EXPECT_EQ(buffer[3], 0x5A);
  EXPECT_EQ(buffer[4], 0);
  answerBytes = 3;
  // The read before left 0x5A in the buffer, so it is cleared to show that the refused answer
  // copies nothing, not even the three bytes it had.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(OrvanReadMemory(handle_, 1, 0, 0, 4, buffer, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(buffer[0], 0);
}

class StringsAndMemoryOnLines : public ServicesTestOn {};

// The space after "Pump 3" is written but trimmed on reading. Bank 1 is sent as 5, and address
// 0x0100 as 00 01.
TEST_P(StringsAndMemoryOnLines, WriteReadStringAndMemory) {
  Configure("[memory 1]\nbank 1 0x0100 = DE AD BE EF\n");
  ASSERT_EQ(OrvanWriteStringAbsoluteA(handle_, 1, 0x7000, "Pump 3 ", 0), 1)
      << std::hex << LastError();
  char text[32];
  ASSERT_EQ(OrvanReadStringAbsoluteA(handle_, 1, 0x7000, text, sizeof text, 0), 1);
  EXPECT_STREQ(text, "Pump 3");
  std::uint8_t bytes[4];
  ASSERT_EQ(OrvanReadMemory(handle_, 1, 0x0100, 1, 4, bytes, 0), 1);
  EXPECT_EQ(bytes[0], 0xDE);
  EXPECT_EQ(bytes[3], 0xEF);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 69u);
  EXPECT_EQ(sent[2], (Bytes{1, 0x63, 0x00, 0x01, 0x05, 0x04}));
}

// Runs the same exchange on each kind of channel, with the same frames expected on all three.
INSTANTIATE_TEST_SUITE_P(Lines, StringsAndMemoryOnLines,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
