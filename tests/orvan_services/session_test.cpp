// Log-on, station finding, re-identification and the raw identification answer.
#include "services/session.h"

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "rtu_sim/logon_state.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// An RTU in a fixed zone five hours behind UTC, without daylight saving.
void UseFixedTimeZone() {
#if defined(_WIN32)
  // In the POSIX form of TZ a positive offset lies west of Greenwich, so 12:00 local time is 17:00
  // UTC. No second zone name follows, hence no daylight saving.
  _putenv_s("TZ", "EST5");
#else
  setenv("TZ", "EST5", 1);
#endif
  // Must come after TZ is set, so that the zone is loaded from the new value.
  plat::loadTimeZone();
}

std::string Text(const char* field) {
  return std::string(field);
}

class LogonTest : public ServicesTest {
 protected:
  // Fills the result with 0xAA so that a field the call leaves alone can be recognised: an
  // untouched 16-bit field reads 0xAAAA.
  void SetUp() override {
    ServicesTest::SetUp();
    UseFixedTimeZone();
    std::memset(&info_, 0xAA, sizeof info_);
  }
  LogonInfo info_;
};

// Arguments of one log-on and the complete frame they must produce.
struct FrameCase {
  const char* password;
  std::uint32_t code;
  std::uint32_t mode;
  Bytes frame;
};

TEST_F(LogonTest, SendsTheFifteenByteFrame) {
  // The frame is station, 0x1F, eight password bytes, four hex digits of the code and the mode: 1
  // + 1 + 8 + 4 + 1 = 15. The password is put in upper case, cut to eight or padded with zeros,
  // and null counts as empty. Code and mode lose their high bits: 0x10000 becomes "0000" and mode
  // 0x102 becomes 2.
  const FrameCase cases[] = {
      {"secret12x",
       0x00A5,
       0,
       {1, 0x1F, 'S', 'E', 'C', 'R', 'E', 'T', '1', '2', '0', '0', 'A', '5', 0}},
      {"Ab", 0xBEEF, 2, {1, 0x1F, 'A', 'B', 0, 0, 0, 0, 0, 0, 'B', 'E', 'E', 'F', 2}},
      {nullptr, 0x10000, 0x102, {1, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, '0', '0', '0', '0', 2}},
      {"", 0xFFFF, 1, {1, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 'F', 'F', 'F', 'F', 1}},
      {"zz-9", 7, 0, {1, 0x1F, 'Z', 'Z', '-', '9', 0, 0, 0, 0, '0', '0', '0', '7', 0}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.password ? c.password : "(null)");
    EXPECT_EQ(OrvanLogon(handle_, 0x101, c.password, c.code, c.mode, &info_, 0), 1);
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{c.frame});
  }
}

TEST_F(LogonTest, ExtendedAnswerFillsEveryField) {
  Configure(
      "[logon 1]\n"
      "device_type = 257\n"
      "rtu_byte = 0x21\n"
      "status_bits = 0x15\n"
      "model = MODEL-X\n"
      "raw_info = 01 02 03 04 05 06\n"
      "os_version = 5203\n"
      "word_a = 0x1111\n"
      "word_b = 0x2222\n"
      "word_c = 0x3333\n"
      "text_a = ABC\n"
      "text_b = \"TEXT B 12345\"\n"
      "time = 0x12345678\n");
  ASSERT_EQ(OrvanLogon(handle_, 1, "pw", 1, 0, &info_, 0), 1);
  EXPECT_EQ(info_.deviceType, 257);
  EXPECT_EQ(info_.station, 1);
  EXPECT_EQ(info_.rtuByte, 0x21);
  EXPECT_EQ(info_.statusBits, 0x15);  // the layout bit 0x40 is not a status bit
  EXPECT_EQ(Text(info_.modelName), "MODEL-X");
  EXPECT_EQ(Bytes(info_.rawInfo, info_.rawInfo + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(info_.osVersion, 5203);
  EXPECT_EQ(info_.wordA, 0x1111);
  EXPECT_EQ(info_.wordB, 0x2222);
  EXPECT_EQ(info_.wordC, 0x3333);
  EXPECT_EQ(Text(info_.textA), "ABC");
  EXPECT_EQ(Text(info_.textB), "TEXT B 12345");
  // The extended answer carries the time as a number, which is passed on without any time zone
  // conversion.
  EXPECT_EQ(info_.time, 0x12345678u);
  // Not written: the reserved bytes and the byte behind a short text's blanks.
  EXPECT_EQ(info_.reserved[0], 0xAA);
  EXPECT_EQ(info_.reserved[1], 0xAA);
  EXPECT_EQ(static_cast<std::uint8_t>(info_.textA[12]), 0xAA);
}

TEST_F(LogonTest, ReportsEachDeviceType) {
  for (int type : {0, 1, 2, 256, 257, 512}) {
    SCOPED_TRACE(type);
    Configure("[logon 1]\ndevice_type = " + std::to_string(type) + "\n");
    ASSERT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 2, &info_, 0), 1);
    EXPECT_EQ(info_.deviceType, type);
  }
}

TEST_F(LogonTest, TrimsTrailingBlanksButKeepsTheFirstCharacter) {
  // Trimming works from the end and stops at the first character, so twelve blanks leave one.
  // Leading and inner blanks stay, and a zero byte ends the text early. Twelve characters fill the
  // field and still get their terminator.
  const std::pair<const char*, const char*> cases[] = {
      {"\"ABC\"", "ABC"},     {"\"            \"", " "},
      {"\" X  Y\"", " X  Y"}, {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"\"A\\0C\"", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Configure(std::string("[logon 1]\ntext_a = ") + c.first + "\n");
    ASSERT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 2, &info_, 0), 1);
    EXPECT_EQ(Text(info_.textA), c.second);
  }
}

TEST_F(LogonTest, OlderAnswerFillsDefaultsAndTakesTheLoaderStatus) {
  // The older answer has no device type, model or words B and C, so the call supplies those. It
  // then asks the loader for its status with a second request.
  Configure(
      "[logon 1]\n"
      "layout = older\n"
      "rtu_byte = 7\n"
      "status_bits = 0x3F\n"
      "text_a = OLDTXT\n"
      "text_b = B\n"
      "os_version = 5099\n"
      "date = 2024-03-10 12:00:00\n"
      "[loader 1]\n"
      "status = 11 22 33 44 55 66 77\n");
  ASSERT_EQ(OrvanLogon(handle_, 1, "x", 0x1234, 0, &info_, 0), 1);
  EXPECT_EQ(info_.deviceType, 0);
  EXPECT_EQ(info_.rtuByte, 7);
  EXPECT_EQ(info_.statusBits, 0x3F);
  EXPECT_EQ(Text(info_.textA), "OLDTXT");
  EXPECT_EQ(Text(info_.textB), "B");
  EXPECT_EQ(Text(info_.modelName), "Zelk");
  EXPECT_EQ(info_.osVersion, 5099);
  EXPECT_EQ(info_.wordA, 512);
  EXPECT_EQ(info_.wordB, 0);
  EXPECT_EQ(info_.wordC, 0);
  // 17:00 UTC on 2024-03-10 is 1710028800 + 17 x 3600 = 1710090000. The older answer gives a
  // calendar date, which is taken as local time.
  EXPECT_EQ(info_.time, 1710090000u);  // 12:00 in a zone five hours behind UTC
  // The fourth to seventh status bytes, followed by two zeros to fill the six.
  EXPECT_EQ(Bytes(info_.rawInfo, info_.rawInfo + 6), (Bytes{0x44, 0x55, 0x66, 0x77, 0, 0}));
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], (Bytes{1, 0x16, 0xFF, 0, 0, 0, 0, 0, 0x80}));
}

TEST_F(LogonTest, OlderAnswerWordAFollowsTheOsVersion) {
  // The limit lies between 5099 and 5100. 0xFFFF gives 768, so the version is compared as
  // unsigned: as a signed 16-bit value it would be -1 and give 512.
  for (auto c : {std::pair<int, int>{5099, 512}, {5100, 768}, {0, 512}, {0xFFFF, 768}}) {
    Configure("[logon 1]\nlayout = older\nos_version = " + std::to_string(c.first) + "\n");
    ASSERT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 0, &info_, 0), 1);
    EXPECT_EQ(info_.wordA, c.second) << c.first;
  }
}

TEST_F(LogonTest, OlderAnswerLogsOnWithoutTheLoaderStatus) {
  Configure("[logon 1]\nlayout = older\n[loader 1]\nstatus = 11 22 33 44 55 66 77\n");
  // With one attempt per request, each of the two faults below meets a different request: the
  // empty one the log-on, the exception the loader status.
  OrvanSetNumberOfRetries(1);
  model_.injectFault(rtusim::Fault{});  // the log-on is answered
  Inject("exception:1");                // the loader status is not
  ASSERT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 0, &info_, 0), 1);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_FUNCTION);  // left by the loader status request
  // Zeros, not the 0xAA of the set-up: the raw bytes are cleared even when the loader status
  // fails, and the log-on still succeeds.
  EXPECT_EQ(Bytes(info_.rawInfo, info_.rawInfo + 6), Bytes(6, 0));
}

TEST_F(LogonTest, OlderAnswerDateOutsideCalendarTimeGivesAllOnes) {
  Configure("[logon 1]\nlayout = older\ndate = 1950-06-01 00:00:00\n");
  ASSERT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 0, &info_, 0), 1);
  // A date before 1970 does not fail the log-on. The time becomes -1 as an unsigned 32-bit value.
  EXPECT_EQ(info_.time, 0xFFFFFFFFu);
}

TEST_F(LogonTest, UnknownAnswerVersionFailsAfterTheCommonFields) {
  Configure("[logon 1]\nversion = 2\nrtu_byte = 9\nstatus_bits = 3\ndevice_type = 512\n");
  EXPECT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 2, &info_, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_UNKNOWN_ANSWER_VERSION);
  // Station, RTU byte and status bits are stored before the version is checked, so a caller sees
  // them filled although the call returns 0. The fields that depend on the layout keep their 0xAA.
  EXPECT_EQ(info_.station, 1);
  EXPECT_EQ(info_.rtuByte, 9);
  EXPECT_EQ(info_.statusBits, 3);
  EXPECT_EQ(info_.deviceType, 0xAAAA);
}

TEST_F(LogonTest, AnswerShorterThanItsLayoutFailsCleanly) {
  const char* cases[] = {
      "[logon 1]\nlength = 60\n",                  // extended: ends before its last field
      "[logon 1]\nlength = 2\n",                   // extended: no layout byte
      "[logon 1]\nlength = 0\n",                   // nothing at all
      "[logon 1]\nlayout = older\nlength = 87\n",  // older: ends before its last field
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Configure(c);
    // Refilled for each case, so that the check on the device type does not rest on what an
    // earlier call left.
    std::memset(&info_, 0xAA, sizeof info_);
    EXPECT_EQ(OrvanLogon(handle_, 1, nullptr, 0, 2, &info_, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_COMM);
    EXPECT_EQ(info_.deviceType, 0xAAAA);
  }
}

TEST_F(LogonTest, EngineFailuresAreReported) {
  Configure("[logon 1]\npassword = GOOD\n");
  EXPECT_EQ(OrvanLogon(handle_, 1, "bad", 0, 0, &info_, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ACCESS_DENIED);
  OrvanSetNumberOfRetries(2);
  // Two silences for two attempts: both are used up by the next call, and the last log-on meets no
  // fault.
  Inject("silence", 2);
  EXPECT_EQ(OrvanLogon(handle_, 1, "good", 0, 0, &info_, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(OrvanLogon(handle_, 1, "good", 0, 0, &info_, 0), 1);
}

TEST_F(LogonTest, NullInfoIsRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(OrvanLogon(handle_, 1, "pw", 0, 1, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
}

// Mode 3 sends no log-on frame. It reads one bit from station 0 and reports the station that
// answered, so the station 5, password and code given here do not show up in the request.
TEST_F(LogonTest, ModeThreeFindsTheStationAndWritesNothingElse) {
  model_.addStation(9);
  ASSERT_EQ(OrvanLogon(handle_, 5, "pw", 0x1234, 3, &info_, 0), 1);
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{(Bytes{0, 1, 0, 0, 0, 1})});
  EXPECT_EQ(info_.station, 1);  // the first station answers station 0
  EXPECT_EQ(info_.deviceType, 0xAAAA);
  EXPECT_EQ(info_.rtuByte, 0xAA);
}

// Re-identification with the remembered credentials of the last mode-1 log-on.
TEST_F(LogonTest, ModeOneRemembersEvenWithoutAnAnswer) {
  // One attempt, so a single silence makes the mode-1 log-on fail. Its password and code must be
  // remembered all the same, since the re-identification below sends them.
  OrvanSetNumberOfRetries(1);
  Inject("silence");
  EXPECT_EQ(OrvanLogon(handle_, 1, "first", 0x0BCD, 1, &info_, 0), 0);
  // Modes 0 and 2 leave the remembered log-on alone.
  EXPECT_EQ(OrvanLogon(handle_, 1, "other", 0x1111, 0, &info_, 0), 1);
  EXPECT_EQ(OrvanLogon(handle_, 1, "other", 0x2222, 2, &info_, 0), 1);
  TakeRequests();
  Configure("[logon 3]\ndevice_type = 512\nrtu_byte = 0x44\nos_version = 6001\n");
  // The station is both input and output: 0x103 is sent as station 3 and comes back as 3, without
  // its high bits.
  std::uint32_t station = 0x103, rtuByte = 0, osVersion = 0;
  std::int32_t deviceType = -1;
  // Sends the remembered "FIRST" and 0BCD, but with mode 2, so re-identifying does not itself
  // count as a log-on to remember.
  ASSERT_TRUE(orvan::Reidentify(handle_, &station, &rtuByte, &deviceType, &osVersion, 0));
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{(Bytes{3, 0x1F, 'F', 'I', 'R', 'S', 'T', 0, 0, 0,
                                                      '0', 'B', 'C', 'D', 2})});
  EXPECT_EQ(station, 3u);
  EXPECT_EQ(rtuByte, 0x44u);
  EXPECT_EQ(deviceType, 512);
  EXPECT_EQ(osVersion, 6001u);
}

TEST_F(LogonTest, ReidentifyFailureChangesNothing) {
  Configure("[logon 1]\npassword = SECRET\ncode = 0x4321\n");
  std::uint32_t station = 1, rtuByte = 7, osVersion = 8;
  std::int32_t deviceType = -1;
  // All four outputs start with recognisable values and must keep them, so a caller may go on
  // using its old identification after a failure.
  EXPECT_FALSE(orvan::Reidentify(handle_, &station, &rtuByte, &deviceType, &osVersion, 0));
  EXPECT_EQ(LastError(), ORVAN_E_ACCESS_DENIED);
  EXPECT_EQ(station, 1u);
  EXPECT_EQ(rtuByte, 7u);
  EXPECT_EQ(deviceType, -1);
  EXPECT_EQ(osVersion, 8u);
  // Once remembered, the same RTU takes them.
  ASSERT_EQ(OrvanLogon(handle_, 1, "secret", 0x4321, 1, &info_, 0), 1);
  EXPECT_TRUE(orvan::Reidentify(handle_, &station, &rtuByte, &deviceType, &osVersion, 0));
  EXPECT_EQ(deviceType, 0);
}

class ZelkInfoTest : public ServicesTest {
 protected:
  std::uint8_t info_[256];
  // Byte 0 goes both ways: the caller puts the buffer's capacity there and the call may replace it
  // with the number of bytes filled. The 0xAA behind it shows how far the call wrote.
  void Fill(std::uint8_t capacity) {
    std::memset(info_, 0xAA, sizeof info_);
    info_[0] = capacity;
  }
};

TEST_F(ZelkInfoTest, SendsAnEmptyModeTwoLogOn) {
  Fill(255);
  ASSERT_EQ(OrvanGetZelkInfo(handle_, 0x201, info_, 0), 1);
  // The code bytes are zeros here, whereas OrvanLogon sends the digits "0000" for a code of 0.
  Bytes frame(15, 0);
  frame[0] = 1;
  frame[1] = 0x1F;
  frame[14] = 2;
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{frame});
}

TEST_F(ZelkInfoTest, CopiesTheAnswerCutToTheCapacity) {
  Configure("[logon 1]\ndevice_type = 256\nmodel = M\n");  // 65 data bytes: answer length 70
  rtusim::LogonState state;
  model_.withStation(1, [&](rtusim::Station& st) { state = st.state<rtusim::LogonState>(); });
  // The expected data comes from the simulator's own encoder, so the test checks the copying and
  // does not repeat the layout.
  const std::string data = rtusim::logonAnswerData(state);
  ASSERT_EQ(data.size(), 65u);
  struct Case {
    std::uint8_t capacity;
    std::uint8_t filled;
  };
  // Three leading bytes precede the data, so a full answer takes 3 + 65 = 68, and the count is the
  // smaller of that and the capacity. A capacity of 20 holds 17 data bytes. Capacity 3 must stay
  // last, because the check after the loop looks at what it left.
  for (Case c : {Case{255, 68}, Case{68, 68}, Case{67, 67}, Case{20, 20}, Case{3, 3}}) {
    SCOPED_TRACE(c.capacity);
    Fill(c.capacity);
    ASSERT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 1);
    EXPECT_EQ(info_[0], c.filled);
    EXPECT_EQ(info_[1], 1);
    EXPECT_EQ(info_[2], 0);
    EXPECT_EQ(Bytes(info_ + 3, info_ + c.filled),
              Bytes(data.begin(), data.begin() + (c.filled - 3)));
    EXPECT_EQ(info_[c.filled], 0xAA);  // nothing behind
  }
  EXPECT_EQ(info_[3], 0xAA);  // capacity 3: nothing copied at all
  Fill(255);
  ASSERT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 1);
  // The device type is the fourth and fifth data byte, high byte first: 256 arrives as 1, 0.
  EXPECT_EQ((info_[6] << 8) | info_[7], 256);  // the device type at the answer's offsets
}

TEST_F(ZelkInfoTest, OlderAnswerIsMarkedAndLeavesTheCapacity) {
  Configure("[logon 1]\nlayout = older\n");
  Fill(40);
  ASSERT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 1);
  // For an older answer byte 0 keeps the capacity and is no count. Callers tell the two apart by
  // byte 2, which is 0xFF here and 0 for the extended answer.
  EXPECT_EQ(info_[0], 40);
  EXPECT_EQ(info_[1], 1);
  EXPECT_EQ(info_[2], 0xFF);
  EXPECT_EQ(info_[3], 0xAA);
  EXPECT_EQ(TakeRequests().size(), 1u);  // no loader status here
}

TEST_F(ZelkInfoTest, CapacityBelowThreeIsRefused) {
  // The three leading bytes need that much room. Smaller buffers and a null pointer are refused
  // before anything is written or sent.
  for (std::uint8_t capacity : {0, 1, 2}) {
    Fill(capacity);
    EXPECT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
    EXPECT_EQ(info_[1], 0xAA);
  }
  EXPECT_EQ(OrvanGetZelkInfo(handle_, 1, nullptr, 0), 0);
  EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(ZelkInfoTest, FailuresAreReported) {
  OrvanSetNumberOfRetries(1);
  Inject("exception:4");
  Fill(255);
  EXPECT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(info_[1], 0xAA);
  // A log-on answer of one data byte is accepted by the exchange but is too short to read, hence a
  // communication error and not an exception code.
  Configure("[logon 1]\nlength = 1\n");
  EXPECT_EQ(OrvanGetZelkInfo(handle_, 1, info_, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
}

// The same log-on over a serial line and over Modbus/TCP.
class LogonOnTransport : public ServicesTestOn {};

TEST_P(LogonOnTransport, LogsOnAndIdentifies) {
  Configure("[logon 1]\ndevice_type = 2\nmodel = OVERLINE\n");
  LogonInfo info = {};
  ASSERT_EQ(OrvanLogon(handle_, 1, "abc", 0x0102, 1, &info, 0), 1) << std::hex << LastError();
  EXPECT_EQ(info.deviceType, 2);
  EXPECT_EQ(Text(info.modelName), "OVERLINE");
  EXPECT_EQ(
      TakeRequests(),
      std::vector<Bytes>{(Bytes{1, 0x1F, 'A', 'B', 'C', 0, 0, 0, 0, 0, '0', '1', '0', '2', 1})});
  // Sets byte 0 to the capacity 32 and the rest to zero. The answer is longer than the 29 data
  // bytes that fit, so the count comes back as 32.
  std::uint8_t zelkInfo[32] = {32};
  ASSERT_EQ(OrvanGetZelkInfo(handle_, 1, zelkInfo, 0), 1);
  EXPECT_EQ(zelkInfo[0], 32);
  EXPECT_EQ(zelkInfo[7], 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, LogonOnTransport,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
