// Variable references, reads and writes of bits, words and double words: exact requests, decoded
// answers, refusals, and answers that do not hold what was asked.
#include <cstring>
#include <functional>

#include "platform/last_error.h"
#include "rtu_sim/model.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Checks how a type, index and count become an address and a kind, and how reads and writes of
// bits, words and double words become Modbus frames and decoded values. The validation table needs
// no channel; the other tests talk to the RTU model and compare the exact frames, which
// TakeRequests returns and clears, so each comparison covers the calls since the last one.
// OrvanRead and OrvanWrite validate a reference first, while the Absolute calls take kind and
// address directly. Where a call should fail, marker values show that the output was left alone. A
// row with a nonzero error is a refusal, and its address and kind are not compared.
struct ValidateCase {
  const char* name;
  std::int32_t deviceType, type, index, count;
  std::uint32_t error;  // 0: valid
  std::uint32_t address, kind;
};

// The index is added to the start of the bank, doubled for double words because each takes two
// registers: code 40 with index 3 gives 0x5900 + 6 = 0x5906. The range must end inside the bank,
// so index 250 with count 7 fails where 255 is the last index. An unknown code is reported before
// an unsupported device type, as the two rows with type 256 and code 6 or 29 show.
TEST(ValidateAddress, TableOfReferences) {
  const std::uint32_t kInvalid = ORVAN_E_INVALID_ARGUMENT;
  const ValidateCase cases[] = {
      {"alert acknowledge word", 0, 29, 24, 1, 0, 0x5618, ORVAN_KIND_WORD},
      {"code of another family", 257, 29, 0, 1, kInvalid, 0, 0},
      {"device type without variables", 256, 29, 0, 1, ORVAN_E_NOT_IMPLEMENTED, 0, 0},
      {"device type 3", 3, 0, 0, 1, ORVAN_E_NOT_IMPLEMENTED, 0, 0},
      {"open device type", -1, 220, 3, 1, 0, 0x1003, ORVAN_KIND_WORD},
      {"unknown code", 0, 6, 0, 1, kInvalid, 0, 0},
      {"unknown code before device type", 256, 6, 0, 1, kInvalid, 0, 0},
      {"double word index doubled", 0, 40, 3, 2, 0, 0x5906, ORVAN_KIND_DOUBLE_WORD},
      {"bit kind", 1, 5, 1, 1, 0, 0x6E01, ORVAN_KIND_BIT},
      {"rule A broken", 0, 0, 30, 3, kInvalid, 0, 0},
      {"rule A at a boundary", 0, 0, 32, 16, 0, 0x0020, ORVAN_KIND_BIT},
      {"rule A word bank", 2, 22, 20, 13, kInvalid, 0, 0},
      {"rule B broken", 0, 2, 4, 9, kInvalid, 0, 0},
      {"rule B aligned", 0, 2, 8, 9, 0, 0x5008, ORVAN_KIND_BIT},
      {"rule B small count", 0, 2, 5, 8, 0, 0x5005, ORVAN_KIND_BIT},
      {"short bank on device 1", 1, 20, 300, 1, kInvalid, 0, 0},
      {"long bank on device 0", 0, 20, 300, 1, 0, 300, ORVAN_KIND_WORD},
      {"count 0 counts as 1", 0, 23, 255, 0, 0, 0x50FF, ORVAN_KIND_WORD},
      {"past the last element", 0, 23, 250, 7, kInvalid, 0, 0},
      {"largest count", 0, 23, 0, 100, 0, 0x5000, ORVAN_KIND_WORD},
      {"above largest count", 0, 23, 0, 101, kInvalid, 0, 0},
      {"negative index", 0, 23, -1, 1, kInvalid, 0, 0},
      {"index at the end", 0, 23, 256, 1, kInvalid, 0, 0},
      {"negative count", 0, 23, 0, -1, kInvalid, 0, 0},
      {"family 2", 512, 202, 3, 1, 0, 0x0203, ORVAN_KIND_BIT},
      {"family 2 on family 1", 257, 202, 0, 1, kInvalid, 0, 0},
      {"last double word", -1, 144, 4, 1, 0, 0x0B08, ORVAN_KIND_DOUBLE_WORD},
  };
  for (const ValidateCase& c : cases) {
    // Markers that no row expects as a result, so an address written during a refusal would be
    // noticed.
    std::uint32_t address = 0xAAAA, kind = 0xBBBB;
    // Cleared for each row, so that an error left by an earlier row cannot satisfy a later one.
    plat::setLastError(0);
    const OrvanBool ok =
        OrvanValidateAddress(c.deviceType, c.type, c.index, c.count, &address, &kind);
    if (c.error == 0) {
      EXPECT_EQ(ok, 1) << c.name;
      EXPECT_EQ(address, c.address) << c.name;
      EXPECT_EQ(kind, c.kind) << c.name;
    } else {
      EXPECT_EQ(ok, 0) << c.name;
      EXPECT_EQ(plat::getLastError(), c.error) << c.name;
      EXPECT_EQ(address, 0xAAAAu) << c.name;
    }
  }
}

class VariablesTest : public ServicesTest {
 protected:
  // Fills station 1 for the read tests: bits for code 5, the word that code 29 finds at index 24,
  // and two double words from index 3 of code 40.
  void SetUp() override {
    ServicesTest::SetUp();
    model_.withStation(1, [](rtusim::Station& st) {
      st.bits[0x6E01] = 1;
      st.bits[0x6E03] = 1;
      st.registers[0x5618] = 0xBEEF;
      st.registers[0x5906] = 0x1234;
      st.registers[0x5907] = 0x5678;
      st.registers[0x5908] = 0xFFFF;
      st.registers[0x5909] = 0xFFFE;
    });
  }
};

// The kind picks the function, 1 for bits and 4 for words and double words, and the quantity
// counts registers, so two double words ask for four. The start value -7 is not a possible bit,
// which shows that all four places were written.
TEST_F(VariablesTest, ReadsSendOneRequestAndDecodeTheAnswer) {
  std::int32_t values[4] = {-7, -7, -7, -7};
  ASSERT_EQ(OrvanRead(handle_, 0, 1, 5, 0, 4, values, 0), 1) << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x01, 0x6E, 0x00, 0x00, 0x04}}));
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[2], 0);
  EXPECT_EQ(values[3], 1);

  ASSERT_EQ(OrvanRead(handle_, 0, 1, 29, 24, 1, values, 0), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x04, 0x56, 0x18, 0x00, 0x01}}));
  EXPECT_EQ(values[0], 0xBEEF);  // unsigned 16-bit

  // Two double words at index 3 of code 40: four registers, high register first.
  ASSERT_EQ(OrvanRead(handle_, 0, 1, 40, 3, 2, values, 0), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x04, 0x59, 0x06, 0x00, 0x04}}));
  EXPECT_EQ(values[0], 0x12345678);
  // The registers 0xFFFF and 0xFFFE join to 0xFFFFFFFE, which is -2 in the signed array.
  EXPECT_EQ(values[1], static_cast<std::int32_t>(0xFFFFFFFEu));
}

// Eleven bits come in two bytes. Bits 0 and 7 make the first one 0x81, bits 8 and 10 make the
// second 0x05, and decoding starts at the lowest bit of each.
TEST_F(VariablesTest, BitsBeyondOneByteComeLeastSignificantFirst) {
  model_.withStation(1, [](rtusim::Station& st) {
    for (int i : {0x5000 + 0, 0x5000 + 7, 0x5000 + 8, 0x5000 + 10}) st.bits[i] = 1;
  });
  std::int32_t values[11];
  ASSERT_EQ(OrvanReadAbsolute(handle_, 1, ORVAN_KIND_BIT, 0x5000, 11, values, 0), 1);
  const std::int32_t expected[11] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1};
  EXPECT_EQ(std::memcmp(values, expected, sizeof expected), 0);
}

// Station 0x100 has the low byte 0, and that is what the frame carries. A read to station 0 is
// allowed, whereas the same station is refused for writes.
TEST_F(VariablesTest, StationZeroReadsAreSentAndAnsweredByAnyStation) {
  std::int32_t v = 0;
  ASSERT_EQ(OrvanReadAbsolute(handle_, 0x100, ORVAN_KIND_WORD, 0x5618, 1, &v, 0), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{0, 0x04, 0x56, 0x18, 0x00, 0x01}}));
  EXPECT_EQ(v, 0xBEEF);
}

// The number of values is also the count passed to the call. The request is the frame from the
// station byte on, without a CRC.
struct WriteCase {
  const char* name;
  std::int32_t kind;
  std::uint32_t address;
  std::vector<std::int32_t> values;
  Bytes request;
};

// A single bit goes out with function 5 and a single word with 6; several use 15 and 16. A double
// word needs 16 even when alone, since it fills two registers. Any nonzero value sets a bit, so 7
// is sent as FF 00. The ten bits are packed lowest first: 1,0,1,1 gives 0x0D, and the last two
// give 0x03.
TEST_F(VariablesTest, WritesUseSingleOrMultipleFunctions) {
  const WriteCase cases[] = {
      {"one bit set", ORVAN_KIND_BIT, 0x0010, {7}, {1, 5, 0x00, 0x10, 0xFF, 0x00}},
      {"one bit cleared", ORVAN_KIND_BIT, 0x0011, {0}, {1, 5, 0x00, 0x11, 0x00, 0x00}},
      {"acknowledge alarms", ORVAN_KIND_WORD, 22040, {129}, {1, 6, 0x56, 0x18, 0x00, 0x81}},
      {"word from low 16 bits", ORVAN_KIND_WORD, 0x0100, {0x7ABCD}, {1, 6, 0x01, 0x00, 0xAB, 0xCD}},
      {"one double word",
       ORVAN_KIND_DOUBLE_WORD,
       0x5900,
       {0x01020304},
       {1, 16, 0x59, 0x00, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04}},
      {"ten bits",
       ORVAN_KIND_BIT,
       0x0020,
       {1, 0, 1, 1, 0, 0, 0, 0, 1, 1},
       {1, 15, 0x00, 0x20, 0x00, 0x0A, 0x02, 0x0D, 0x03}},
      {"two words",
       ORVAN_KIND_WORD,
       0x0200,
       {0x1234, -1},
       {1, 16, 0x02, 0x00, 0x00, 0x02, 0x04, 0x12, 0x34, 0xFF, 0xFF}},
  };
  for (const WriteCase& c : cases) {
    // Keeps an older error out of the failure message below.
    ClearLastError();
    EXPECT_EQ(OrvanWriteAbsolute(handle_, 1, c.kind, c.address,
                                 static_cast<std::int32_t>(c.values.size()), c.values.data(), 0),
              1)
        << c.name << " " << std::hex << LastError();
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{c.request}) << c.name;
  }
  // The RTU holds what was written.
  EXPECT_EQ(model_.station(1)->bits[0x0010], 1);
  // 22040 is 0x5618, the alert acknowledge word of the validation table.
  EXPECT_EQ(model_.station(1)->registers[22040], 129);
  EXPECT_EQ(model_.station(1)->registers[0x5901], 0x0304);
  // 0x0029 is the last of the ten bits written from 0x0020, and it lies in the second data byte.
  EXPECT_EQ(model_.station(1)->bits[0x0029], 1);
}

// Index 1 of code 41 lies two registers into the bank, at 0x5A02. Two double words make four
// registers and eight bytes, high register first.
TEST_F(VariablesTest, WriteByTypeAndIndex) {
  const std::int32_t values[2] = {0x11112222, 0x33334444};
  ASSERT_EQ(OrvanWrite(handle_, 0, 1, 41, 1, 2, values, 0), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 16, 0x5A, 0x02, 0x00, 0x04, 0x08, 0x11, 0x11,
                                                 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}}));
}

// Validation treats a count of 0 as 1, so the call passes it, but the request still carries 0 and
// the refusal comes from the RTU. The write uses function 16 with a byte count of 0, because the
// single form is kept for a count of exactly one.
TEST_F(VariablesTest, CountZeroReachesTheDeviceAsQuantityZero) {
  std::int32_t v = 55;
  EXPECT_EQ(OrvanRead(handle_, 0, 1, 23, 0, 0, &v, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_VALUE);  // the RTU refuses quantity 0
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 4, 0x50, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(v, 55);
  EXPECT_EQ(OrvanWrite(handle_, 0, 1, 23, 0, 0, &v, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_VALUE);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 16, 0x50, 0x00, 0x00, 0x00, 0x00}}));
}

// Each call receives the handle and a filled value array; the rows about a missing array ignore it
// and pass null.
struct RefusalCase {
  const char* name;
  std::function<OrvanBool(ComHandle, std::int32_t*)> call;
};

// The three rows about size fail at the same point: 124 words, 62 double words and 1977 bits each
// need 248 data bytes, since 1977 bits fill 247 bytes and one bit more. The numeric kinds are 0
// for bits, 1 for words and 2 for double words.
TEST_F(VariablesTest, RefusalsSendNothing) {
  const RefusalCase cases[] = {
      {"read: validation failure",
       [](ComHandle h, std::int32_t* v) { return OrvanRead(h, 256, 1, 29, 0, 1, v, 0); }},
      {"write: validation failure",
       [](ComHandle h, std::int32_t* v) { return OrvanWrite(h, 0, 1, 0, 30, 3, v, 0); }},
      {"write: station 0",
       [](ComHandle h, std::int32_t* v) { return OrvanWrite(h, 0, 0, 20, 0, 1, v, 0); }},
      {"write: station 0 in the low byte",
       [](ComHandle h, std::int32_t* v) { return OrvanWriteAbsolute(h, 0x200, 1, 0, 1, v, 0); }},
      {"read: kind 3",
       [](ComHandle h, std::int32_t* v) { return OrvanReadAbsolute(h, 1, 3, 0, 1, v, 0); }},
      {"read: kind -1",
       [](ComHandle h, std::int32_t* v) { return OrvanReadAbsolute(h, 1, -1, 0, 1, v, 0); }},
      {"write: kind 3",
       [](ComHandle h, std::int32_t* v) { return OrvanWriteAbsolute(h, 1, 3, 0, 1, v, 0); }},
      {"read: negative count",
       [](ComHandle h, std::int32_t* v) { return OrvanReadAbsolute(h, 1, 1, 0, -1, v, 0); }},
      {"read: address above 0xFFFF",
       [](ComHandle h, std::int32_t* v) { return OrvanReadAbsolute(h, 1, 1, 0x10000, 1, v, 0); }},
      {"read: no value array",
       [](ComHandle h, std::int32_t*) { return OrvanReadAbsolute(h, 1, 1, 0, 1, nullptr, 0); }},
      {"write: no value array",
       [](ComHandle h, std::int32_t*) { return OrvanWriteAbsolute(h, 1, 1, 0, 2, nullptr, 0); }},
      {"write: 124 words do not fit one request",
       [](ComHandle h, std::int32_t* v) { return OrvanWriteAbsolute(h, 1, 1, 0, 124, v, 0); }},
      {"write: 62 double words do not fit",
       [](ComHandle h, std::int32_t* v) { return OrvanWriteAbsolute(h, 1, 2, 0, 62, v, 0); }},
      {"write: 1977 bits do not fit",
       [](ComHandle h, std::int32_t* v) { return OrvanWriteAbsolute(h, 1, 0, 0, 1977, v, 0); }},
  };
  // Longer than the largest count in the table, 1977, so a count is never refused because of a
  // short array.
  std::vector<std::int32_t> values(2000, 1);
  for (const RefusalCase& c : cases) {
    // Each row must set the error itself; a code left by the row before would hide a missing one.
    ClearLastError();
    EXPECT_EQ(c.call(handle_, values.data()), 0) << c.name;
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT) << c.name;
  }
  EXPECT_TRUE(TakeRequests().empty());
}

// Seven bytes come before the data: station, function, two for the address, two for the quantity
// and the byte count. 1968 bits and 123 words both make 246 data bytes, and 61 double words make
// 244.
TEST_F(VariablesTest, LargestWritesFitOneRequest) {
  std::vector<std::int32_t> values(1976, 1);
  EXPECT_EQ(OrvanWriteAbsolute(handle_, 1, ORVAN_KIND_BIT, 0, 1968, values.data(), 0), 1);
  EXPECT_EQ(OrvanWriteAbsolute(handle_, 1, ORVAN_KIND_WORD, 0, 123, values.data(), 0), 1);
  // 61 double words: 122 registers, within what one request carries; the simulated RTU takes
  // at most 123 registers, as the Modbus limit says.
  EXPECT_EQ(OrvanWriteAbsolute(handle_, 1, ORVAN_KIND_DOUBLE_WORD, 0, 61, values.data(), 0), 1);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 7u + 246);
  EXPECT_EQ(sent[1].size(), 7u + 246);
  EXPECT_EQ(sent[2].size(), 7u + 244);
}

// The error code comes from the exception answer, and neither value is touched.
TEST_F(VariablesTest, ExceptionAnswersLeaveTheValues) {
  Inject("exception:2");
  std::int32_t values[2] = {-5, -6};
  EXPECT_EQ(OrvanRead(handle_, 0, 1, 23, 0, 2, values, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_EQ(values[0], -5);
  EXPECT_EQ(values[1], -6);
}

// Answers whose byte count says less or more than was asked for.
TEST_F(VariablesTest, AnswersShorterThanAskedAreRefusedLongerOnesBounded) {
  std::uint8_t answerBytes = 0;
  // Replaces the model's answer to function 4 with a byte count chosen by the test and data that
  // counts up from 0x10. The count is captured by reference, so each step below changes it without
  // a new handler.
  model_.setHandler(4, {[&](rtusim::Station&, const rtusim::Request& r) {
                          rtusim::Pdu pdu{r.function, answerBytes};
                          for (std::uint8_t i = 0; i < answerBytes; ++i) pdu.push_back(0x10 + i);
                          return pdu;
                        },
                        [](const std::uint8_t*, std::size_t) -> std::size_t { return 8; }});
  std::int32_t values[3] = {-1, -1, -1};
  answerBytes = 3;  // two words asked for
  // Two words need four bytes. The first word is complete in the answer but is not stored either:
  // the length is checked before anything is written.
  EXPECT_EQ(OrvanReadAbsolute(handle_, 1, ORVAN_KIND_WORD, 0, 2, values, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(values[0], -1);
  answerBytes = 7;  // one double word asked for
  // A count of 2 needs eight bytes for double words, so an answer of seven is refused although the
  // first value is whole.
  EXPECT_EQ(OrvanReadAbsolute(handle_, 1, ORVAN_KIND_DOUBLE_WORD, 0, 2, values, 0), 0);
  EXPECT_EQ(values[0], -1);
  answerBytes = 250;  // far more than two words
  EXPECT_EQ(OrvanReadAbsolute(handle_, 1, ORVAN_KIND_WORD, 0, 2, values, 0), 1);
  // The data bytes 0x10, 0x11, 0x12 and 0x13 make the two words, high byte first.
  EXPECT_EQ(values[0], 0x1011);
  EXPECT_EQ(values[1], 0x1213);
  EXPECT_EQ(values[2], -1);  // nothing beyond the count is written
}

// A read without an answer ends in ORVAN_E_COMM and leaves v at 9. With the carrier gone the write
// reports ORVAN_E_DISCONNECTED instead, so a caller can tell the two apart.
TEST_F(VariablesTest, SilenceAndCarrierLossAreTheEngines) {
  Inject("silence", 6);
  std::int32_t v = 9;
  EXPECT_EQ(OrvanRead(handle_, 0, 1, 23, 0, 1, &v, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(v, 9);
  model_.setCarrier(false);
  EXPECT_EQ(OrvanWrite(handle_, 0, 1, 23, 0, 1, &v, 1), 0);
  EXPECT_EQ(LastError(), ORVAN_E_DISCONNECTED);
}

// The same exchanges over a serial line (emulated port, then the simulator's pty) and Modbus/TCP.
class VariablesOnLines : public ServicesTestOn {};

// Reads back what it has just written, so the RTU model needs no values planted beforehand. Index
// 10 of code 30 is address 0x680A. The expected frames are the same for each kind of channel,
// because they are compared without the framing of the line.
TEST_P(VariablesOnLines, ReadAndWrite) {
  const std::int32_t written[3] = {0x0102, 0x0304, 0x0506};
  ASSERT_EQ(OrvanWrite(handle_, 0, 1, 30, 10, 3, written, 0), 1) << std::hex << LastError();
  std::int32_t values[3] = {};
  ASSERT_EQ(OrvanRead(handle_, 0, 1, 30, 10, 3, values, 0), 1) << std::hex << LastError();
  EXPECT_EQ(std::memcmp(values, written, sizeof values), 0);
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{{1, 16, 0x68, 0x0A, 0x00, 0x03, 0x06, 1, 2, 3, 4, 5, 6},
                                {1, 4, 0x68, 0x0A, 0x00, 0x03}}));
}

// Adds one run of the exchange for each kind of channel, named by KindName.
INSTANTIATE_TEST_SUITE_P(Lines, VariablesOnLines,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
