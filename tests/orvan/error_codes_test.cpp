// Error codes and their texts.
#include "library/error_codes.h"

#include <cstdio>
#include <string>

#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/codepage.h"
#include "platform/last_error.h"

namespace orvan_test {
namespace {

// Checks that an error code leads to the same text through the narrow, default and wide exports. A
// code in the table has a text id and a fixed text; any other tested code has id -1 and falls back
// to the system's text, or to a formatted hex code when the system has none. Narrow turns wide
// results back into narrow strings so that both kinds compare against one expected value. The
// returned pointers refer to buffers that later calls reuse, which the last test pins down.
struct CodeText {
  uint32_t code;
  int id;
  const char* text;
};

// The ids run from 0 to 23 in row order, so inserting a row in the middle shifts the ids of the
// rows after it.
const CodeText kTable[] = {
    {ORVAN_E_INVALID_DEVICE_TYPE, 0, "Invalid Device Type"},
    {ORVAN_E_INVALID_TABLE, 1, "Invalid Table"},
    {ORVAN_E_INVALID_ARGUMENT, 2, "Invalid Argument"},
    {ORVAN_E_OUT_OF_MEMORY, 3, "Out of Memory"},
    {ORVAN_E_NOT_IMPLEMENTED, 4, "Not Implemented"},
    {ORVAN_E_UNKNOWN_ANSWER_VERSION, 5, "Unknown Answer Version"},
    {ORVAN_E_REQUEST_NOT_COMPLETED, 6, "Request not completed"},
    {ORVAN_E_NOT_FOUND, 7, "Not found"},
    {ORVAN_E_MEMORY_CORRUPTED, 8, "Zelk memory is corrupted"},
    {ORVAN_E_COMM, 9, "Communication Error"},
    {ORVAN_E_DISCONNECTED, 10, "Disconnected"},
    {ORVAN_E_ILLEGAL_FUNCTION, 11, "Illegal Function"},
    {ORVAN_E_ILLEGAL_DATA_ADDRESS, 12, "Illegal Data Address"},
    {ORVAN_E_ILLEGAL_DATA_VALUE, 13, "Illegal Data Value"},
    {ORVAN_E_SLAVE_DEVICE_FAILURE, 14, "Slave Device Failure"},
    {ORVAN_E_ACKNOWLEDGE, 15, "Acknowledge"},
    {ORVAN_E_SLAVE_DEVICE_BUSY, 16, "Slave Device Busy"},
    {ORVAN_E_NEGATIVE_ACKNOWLEDGE, 17, "Negative Acknowledge"},
    {ORVAN_E_MEMORY_PARITY_ERROR, 18, "Memory Parity Error"},
    {ORVAN_E_ILLEGAL_BLOCK_LENGTH, 19, "Illegal Block Length"},
    {ORVAN_E_ILLEGAL_FRAME_LENGTH, 20, "Illegal Frame Length"},
    {ORVAN_E_ILLEGAL_BYTE_COUNT, 21, "Illegal Byte Count"},
    {ORVAN_E_TEMPORARY_ERROR, 22, "Temporary Error"},
    {ORVAN_E_ACCESS_DENIED, 23, "Access denied"},
};

// Reads up to the terminating zero, so the text must not be null. A failed conversion is recorded
// as a test failure, but the function still returns what it has.
std::string Narrow(const OrvanWChar* text) {
  std::u16string wide;
  for (const OrvanWChar* c = text; *c != 0; ++c) wide += static_cast<char16_t>(*c);
  std::string ansi;
  EXPECT_TRUE(plat::wideToAnsi(wide, &ansi));
  return ansi;
}

class ErrorTextTest : public OrvanTest, public ::testing::WithParamInterface<CodeText> {};

TEST_P(ErrorTextTest, TableTexts) {
  const CodeText c = GetParam();
  EXPECT_EQ(orvan::ErrorTextId(c.code), c.id);
  EXPECT_STREQ(OrvanGetErrorStringA(c.code), c.text);
  EXPECT_STREQ(OrvanGetErrorString(c.code), c.text);
  EXPECT_EQ(Narrow(OrvanGetErrorStringW(c.code)), c.text);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, ErrorTextTest, ::testing::ValuesIn(kTable));

TEST_F(OrvanTest, ExceptionCodesAreCommPlusTheException) {
  // Paired with codes by position, so both arrays must keep the same order and length. The values
  // jump from 8 to 0x80: index 8 pairs 0x80 with ORVAN_E_ILLEGAL_BLOCK_LENGTH.
  const uint32_t exceptions[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x81, 0x82, 0x83, 0x84};
  const uint32_t codes[] = {
      ORVAN_E_ILLEGAL_FUNCTION,     ORVAN_E_ILLEGAL_DATA_ADDRESS, ORVAN_E_ILLEGAL_DATA_VALUE,
      ORVAN_E_SLAVE_DEVICE_FAILURE, ORVAN_E_ACKNOWLEDGE,          ORVAN_E_SLAVE_DEVICE_BUSY,
      ORVAN_E_NEGATIVE_ACKNOWLEDGE, ORVAN_E_MEMORY_PARITY_ERROR,  ORVAN_E_ILLEGAL_BLOCK_LENGTH,
      ORVAN_E_ILLEGAL_FRAME_LENGTH, ORVAN_E_ILLEGAL_BYTE_COUNT,   ORVAN_E_TEMPORARY_ERROR,
      ORVAN_E_ACCESS_DENIED};
  for (std::size_t i = 0; i < sizeof exceptions / sizeof exceptions[0]; ++i) {
    EXPECT_EQ(ORVAN_E_COMM + exceptions[i], codes[i]);
  }
}

// Codes outside the table: the system's text when it has one, else "Unknown error code %X".
TEST_F(OrvanTest, CodesOutsideTheTable) {
  for (uint32_t code : {ORVAN_E_ABORTED, 0x10000009u, 0x10000085u, 0xE0001234u}) {
    EXPECT_EQ(orvan::ErrorTextId(code), -1);
    const std::string system = plat::systemErrorText(code);
    char unknown[64];
    std::snprintf(unknown, sizeof unknown, "Unknown error code %X", code);
    // System text is cut to 199 characters, and shorter text passes through whole. The fallback
    // needs no cut: its 19-character prefix and at most 8 hex digits make 27.
    const std::string want = system.empty() ? unknown : system.substr(0, 199);
    EXPECT_EQ(OrvanGetErrorStringA(code), want) << std::hex << code;
    EXPECT_EQ(Narrow(OrvanGetErrorStringW(code)), want) << std::hex << code;
  }
  // Whether the system knows this code depends on the platform. Where it does not, the literal
  // pins the format independently of snprintf: hex digits without a prefix.
  if (plat::systemErrorText(ORVAN_E_ABORTED).empty()) {
    EXPECT_STREQ(OrvanGetErrorStringA(ORVAN_E_ABORTED), "Unknown error code 10000180");
  }
}

TEST_F(OrvanTest, SystemErrorsGetTheSystemsText) {
  for (uint32_t code :
       {plat::kErrorFileNotFound, plat::kErrorAccessDenied, plat::kErrorInvalidParameter}) {
    const std::string system = plat::systemErrorText(code);
    // Without this an empty system text would turn the comparison below into a check against an
    // empty string, not against a real message.
    ASSERT_FALSE(system.empty()) << code;
    EXPECT_EQ(OrvanGetErrorStringA(code), system.substr(0, 199));
  }
}

// A caller that needs a text for longer must copy it before calling the same export again: after
// the second call, first already reads "Invalid Argument".
TEST_F(OrvanTest, OneBufferPerExportOverwrittenByTheNextCall) {
  const char* first = OrvanGetErrorStringA(ORVAN_E_COMM);
  const char* second = OrvanGetErrorStringA(ORVAN_E_INVALID_ARGUMENT);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Invalid Argument");
  const OrvanWChar* wide = OrvanGetErrorStringW(ORVAN_E_COMM);
  // This narrow call comes between fetching the wide text and reading it, so a buffer shared by
  // the two exports would show up as a changed wide text.
  EXPECT_STREQ(OrvanGetErrorStringA(ORVAN_E_DISCONNECTED), "Disconnected");
  EXPECT_EQ(Narrow(wide), "Communication Error") << "the wide buffer is a separate one";
}

}  // namespace
}  // namespace orvan_test
