// Loader commands: exact frames, the loader's state, line parameters, terminal mode, the PC card.
#include <cstring>
#include <functional>

#include "platform/serial.h"
#include "rtu_sim/loader_state.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Sends loader commands to the simulated station and checks the exact frames, the results handed
// back and the loader state they leave. LoaderFrame gives the nine-byte frame of the commands
// without parameters: station, function 0x16, command, channel, four zero bytes and 0x80. Tests
// set the loader up through Configure or Inject, call an export and then compare TakeRequests,
// LastError or the copy that Loader takes of the simulator's state. TakeRequests also empties the
// record, so a later check sees just the requests made since.
Bytes LoaderFrame(std::uint8_t command, std::uint8_t channel = 0) {
  return Bytes{1, 0x16, command, channel, 0, 0, 0, 0, 0x80};
}

class LoaderTest : public ServicesTest {
 protected:
  // Copies the state out inside withStation, so a test looks at a snapshot: call it again after a
  // further command.
  rtusim::LoaderState Loader() {
    rtusim::LoaderState s;
    model_.withStation(1, [&](rtusim::Station& st) { s = st.state<rtusim::LoaderState>(); });
    return s;
  }
};

TEST_F(LoaderTest, EachExportSendsItsCommand) {
  LoaderStatus status;
  char text[8];
  // The calls are wrapped in lambdas so that they run one at a time in the loop below, where each
  // frame can be compared alone. Station 0x301 and channel 0x103 show that the low byte is what is
  // sent: 1 and 3. The three card texts may share one buffer because their content is not checked
  // here.
  const std::pair<std::function<OrvanBool()>, Bytes> cases[] = {
      {[&] { return OrvanStopOS(handle_, -1, 0x301, 0); }, LoaderFrame(1)},
      {[&] { return OrvanStartOS(handle_, 0, 1, 0); }, LoaderFrame(2)},
      {[&] { return OrvanStartModules(handle_, 1, 1, 0); }, LoaderFrame(7)},
      {[&] { return OrvanStopModules(handle_, 2, 1, 0); }, LoaderFrame(8)},
      {[&] { return OrvanGetLoaderStatus(handle_, -1, 1, &status, 0); }, LoaderFrame(0xFF)},
      {[&] { return OrvanGetLoaderStatus(handle_, -1, 1, nullptr, 0); }, LoaderFrame(0xFF)},
      {[&] { return OrvanSwitchToTerminalMode(handle_, -1, 1, 0x103, 0); }, LoaderFrame(5, 3)},
      {[&] { return OrvanIdentifyPCMCIACard(handle_, -1, 1, text, 8, text, 8, text, 8, 0); },
       LoaderFrame(9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first(), 1) << std::hex << LastError();
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{c.second});
  }
  EXPECT_EQ(Loader().terminalChannel, 3);
}

TEST_F(LoaderTest, DeviceTypeGate) {
  // A device type is refused when bits 8 to 15 are not all zero. The last value is negative and
  // still refused, so being below zero is not enough to pass; -1, whose bits are all set, is
  // accepted as a value of its own.
  for (std::int32_t type : {0x0101, 0x0200, 256, static_cast<std::int32_t>(0xFFFF0000u | 0x100)}) {
    SCOPED_TRACE(type);
    LoaderStatus status;
    char text[4];
    ClearLastError();
    EXPECT_EQ(OrvanStopOS(handle_, type, 1, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
    EXPECT_EQ(OrvanStartOS(handle_, type, 1, 0), 0);
    EXPECT_EQ(OrvanStartModules(handle_, type, 1, 0), 0);
    EXPECT_EQ(OrvanStopModules(handle_, type, 1, 0), 0);
    EXPECT_EQ(OrvanGetLoaderStatus(handle_, type, 1, &status, 0), 0);
    EXPECT_EQ(OrvanSetLoaderDefaultCommParameters(handle_, type, 1, 0, 9600, 0, 0, 0), 0);
    EXPECT_EQ(OrvanSwitchToTerminalMode(handle_, type, 1, 0, 0), 0);
    EXPECT_EQ(OrvanIdentifyPCMCIACard(handle_, type, 1, text, 4, text, 4, text, 4, 0), 0);
    EXPECT_EQ(OrvanStopProgram(handle_, type, 1, 0), 0);
    EXPECT_EQ(OrvanStartProgram(handle_, type, 1, 1, 0, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
    EXPECT_TRUE(TakeRequests().empty());
  }
  // Bits above 15 do not count, so 0x10000 passes like 0.
  for (std::int32_t type : {-1, 0, 5, 0xFF, 0x10000}) {
    EXPECT_EQ(OrvanStopOS(handle_, type, 1, 0), 1) << type;
  }
}

TEST_F(LoaderTest, DefaultLineParametersFrame) {
  struct Case {
    std::uint32_t baud;
    std::int32_t parity;
    std::uint32_t option;
    std::uint8_t clock, divisor, optionByte, parityByte;
  };
  // The divisor is a clock rate over the baud rate. With clock byte 0x07 the rate is 57600, so 300
  // baud gives 192 and 2400 gives 24; from 4800 on, the byte is 0x47 and the rate 460800, which
  // gives 96 and, at 115200, 4. The option is shifted left by two, so 3 becomes 12, and 0x41
  // counts as 1 and becomes 4. Even parity, as a letter in either case or as 2, is sent as G, and
  // none as D.
  const Case cases[] = {
      {300, 'E', 0, 0x07, 192, 0, 'G'},     {2400, 'e', 1, 0x07, 24, 4, 'G'},
      {4800, 2, 2, 0x47, 96, 8, 'G'},       {9600, 'N', 3, 0x47, 48, 12, 'D'},
      {19200, 'n', 0x41, 0x47, 24, 4, 'D'}, {115200, 0, 0, 0x47, 4, 0, 'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_EQ(
        OrvanSetLoaderDefaultCommParameters(handle_, -1, 1, 0x102, c.baud, c.parity, c.option, 0),
        1);
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{(Bytes{1, 0x16, 3, 2, c.clock, c.divisor,
                                                        c.optionByte, c.parityByte, 0x80})});
    // The low byte of channel 0x102 is the key under which the simulator stores the line; at()
    // throws if the frame stored nothing there.
    const rtusim::LoaderState::Line line = Loader().defaultLines.at(2);
    EXPECT_EQ(line.divisor, c.divisor);
  }
}

TEST_F(LoaderTest, DefaultLineParametersRefusesOtherParitiesAndSlowLines) {
  // Parity is limited to even and none, whether given as a letter or a number. The last two cases
  // have a valid parity and fail on the baud rate: 300 is the lowest accepted, and 0 must be
  // stopped before it becomes a divisor.
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {9600, 'O'}, {9600, 'o'}, {9600, 1}, {9600, 'M'}, {9600, 4}, {9600, 'X'}, {299, 'N'}, {0, 0},
  };
  for (const auto& c : cases) {
    ClearLastError();
    EXPECT_EQ(OrvanSetLoaderDefaultCommParameters(handle_, -1, 1, 0, c.first, c.second, 0, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT) << c.first << " " << c.second;
  }
  EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(LoaderTest, StateNumberFromTheStateByte) {
  // One set bit among bits 0 to 5 gives its position plus one: 0x08 is bit 3, so state 4. No bit,
  // several bits (0x21) or bits 6 and 7 give 0.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x01, 1}, {0x02, 2}, {0x04, 3}, {0x08, 4}, {0x10, 5}, {0x20, 6},
      {0x00, 0}, {0x03, 0}, {0x40, 0}, {0x80, 0}, {0x21, 0}, {0xFF, 0},
  };
  // Set once before the loop: the later state_byte entries leave these seven bytes in place, which
  // the last check of the loop relies on.
  Configure("[loader 1]\nstatus = 01 02 03 04 05 06 07\n");
  for (const auto& c : cases) {
    Configure("[loader 1]\nstate_byte = " + std::to_string(c.first) + "\n");
    LoaderStatus status;
    std::memset(&status, 0xAA, sizeof status);
    ASSERT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, &status, 0), 1);
    EXPECT_EQ(status.state, c.second) << int(c.first);
    EXPECT_EQ(Bytes(status.bytes, status.bytes + 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
  }
}

// Follows the state down and up again: 3 with modules running, 2 without them, 1 without the
// operating system. The modules are stopped before the system and started after it.
TEST_F(LoaderTest, CommandsMoveTheLoaderState) {
  auto state = [&] {
    LoaderStatus status;
    EXPECT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, &status, 0), 1);
    return status.state;
  };
  EXPECT_EQ(state(), 3);  // operating system and modules running
  ASSERT_EQ(OrvanStopModules(handle_, -1, 1, 0), 1);
  EXPECT_EQ(state(), 2);
  ASSERT_EQ(OrvanStopOS(handle_, -1, 1, 0), 1);
  EXPECT_EQ(state(), 1);
  ASSERT_EQ(OrvanStartOS(handle_, -1, 1, 0), 1);
  ASSERT_EQ(OrvanStartModules(handle_, -1, 1, 0), 1);
  EXPECT_EQ(state(), 3);
}

TEST_F(LoaderTest, StatusAnswerTooShortFailsCleanly) {
  Configure("[loader 1]\nstatus_length = 7\n");
  LoaderStatus status;
  std::memset(&status, 0xAA, sizeof status);
  EXPECT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, &status, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  // The fill value is still there, so the length is checked before anything is written to the
  // caller's status.
  EXPECT_EQ(status.state, 0xAA);
  // Without a status to fill, the answer's content does not matter.
  EXPECT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, nullptr, 0), 1);
}

TEST_F(LoaderTest, EngineFailuresAreReported) {
  // With the number of retries at 1, a single injected fault decides the call; a further attempt
  // could succeed and hide it.
  OrvanSetNumberOfRetries(1);
  Inject("exception:2");
  EXPECT_EQ(OrvanStartOS(handle_, -1, 1, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  Inject("silence");
  LoaderStatus status;
  std::memset(&status, 0xAA, sizeof status);
  EXPECT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, &status, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(status.state, 0xAA);
}

struct CardCase {
  const char* config;
  std::int32_t size;
  const char* text1;
  const char* text2;
  const char* text3;
};

TEST_F(LoaderTest, CardTextsAreCutToTheirBuffers) {
  // The size counts the terminator: ABCDEF in a buffer of 4 becomes ABC, and a size of 1 leaves
  // room for an empty text alone. Cutting the first text does not shift the second, and an empty
  // text keeps its place, so LAST still arrives third.
  const CardCase cases[] = {
      {"card = ABC DEF GHI", 16, "ABC", "DEF", "GHI"},
      {"card = ONLY", 16, "ONLY", "", ""},
      {"card = \"PC CARD\" \"2 MB\"", 16, "PC CARD", "2 MB", ""},
      {"card = ABCDEF XY Z", 4, "ABC", "XY", "Z"},
      {"card = ABC DEF GHI", 1, "", "", ""},
      {"card_bytes = ", 16, "", "", ""},
      {"card = \"\" \"\" LAST", 16, "", "", "LAST"},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.config);
    Configure(std::string("[loader 1]\n") + c.config + "\n");
    char t1[32], t2[32], t3[32];
    // The fill has no NUL, so the comparisons hold only if the call terminates the texts itself,
    // empty ones included.
    std::memset(t1, 'x', sizeof t1);
    std::memset(t2, 'x', sizeof t2);
    std::memset(t3, 'x', sizeof t3);
    ASSERT_EQ(OrvanIdentifyPCMCIACard(handle_, -1, 1, t1, c.size, t2, c.size, t3, c.size, 0), 1);
    EXPECT_STREQ(t1, c.text1);
    EXPECT_STREQ(t2, c.text2);
    EXPECT_STREQ(t3, c.text3);
  }
}

TEST_F(LoaderTest, CardBuffersOfSizeZeroOrNullReceiveNothing) {
  Configure("[loader 1]\ncard = ABC DEF GHI\n");
  char t1[4] = "zz", t3[4] = "zz";
  // A size of 0, a null pointer and a negative size are each skipped without failing the call; not
  // even a terminator is written.
  ASSERT_EQ(OrvanIdentifyPCMCIACard(handle_, -1, 1, t1, 0, nullptr, 8, t3, -5, 0), 1);
  EXPECT_STREQ(t1, "zz");
  EXPECT_STREQ(t3, "zz");
}

TEST_F(LoaderTest, CardAnswerWithoutAnyTerminatorStaysInBounds) {
  // 250 letters: the first text fills the answer, the others start beyond it.
  Configure("[loader 1]\ncard_bytes = " + std::string(500, '4') + "\n");
  // Two hex digits make a byte, so 500 digits are 250 times 0x44, the letter D. The buffer has
  // room for all of them and a terminator. The other two buffers do become empty, unlike those of
  // size 0.
  char t1[300], t2[8] = "zz", t3[8] = "zz";
  ASSERT_EQ(OrvanIdentifyPCMCIACard(handle_, -1, 1, t1, sizeof t1, t2, 8, t3, 8, 0), 1);
  EXPECT_EQ(std::string(t1), std::string(250, 'D'));
  EXPECT_STREQ(t2, "");
  EXPECT_STREQ(t3, "");
}

TEST_F(LoaderTest, CardFailureLeavesTheBuffers) {
  OrvanSetNumberOfRetries(1);
  Inject("exception:1");
  char t1[8] = "keep";
  // One buffer stands for all three texts, so a write through any of the pointers would change it.
  EXPECT_EQ(OrvanIdentifyPCMCIACard(handle_, -1, 1, t1, 8, t1, 8, t1, 8, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_FUNCTION);
  EXPECT_STREQ(t1, "keep");
}

// The export lowers the number of attempts for its own request: one goes out although five are
// set. The setting is shared by later calls, so it has to be restored when the exchange fails too.
TEST_F(LoaderTest, TerminalModeIsSentOnceAndPutsTheAttemptsBack) {
  OrvanSetNumberOfRetries(5);
  Inject("silence", -1);
  EXPECT_EQ(OrvanSwitchToTerminalMode(handle_, -1, 1, 2, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(TakeRequests().size(), 1u);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 5);
}

// Over a serial port: the terminal-mode answer is waited for at most 5 s, then the port's own
// time-outs are back.
class LoaderSerialTest : public LoaderTest {
 protected:
  Kind kind() const override { return Kind::kSerial; }
};

TEST_F(LoaderSerialTest, TerminalModeWaitIsBoundedAndTimeoutsComeBack) {
  // A time-out well below 5 s, so that the measured wait shows the call using its own limit and
  // not the port's.
  ASSERT_EQ(OrvanSetTimeout(handle_, 1234), 1);
  plat::CommTimeouts before;
  ASSERT_TRUE(plat::getCommTimeouts(handle_, &before));
  Inject("silence", -1);
  const std::uint32_t start = plat::tickCount();
  EXPECT_EQ(OrvanSwitchToTerminalMode(handle_, -1, 1, 2, 0), 0);
  // Unsigned subtraction gives the right duration even if the tick count wraps between the two
  // readings.
  const std::uint32_t waited = plat::tickCount() - start;
  EXPECT_GE(waited, 5000u);
  EXPECT_LT(waited, 6000u);
  plat::CommTimeouts after;
  ASSERT_TRUE(plat::getCommTimeouts(handle_, &after));
  // OrvanSetTimeout had put 1234 in both fields, so both must be back after a call that failed.
  EXPECT_EQ(after.readIntervalTimeout, 1234u);
  EXPECT_EQ(after.readTotalTimeoutConstant, 1234u);
  // The silence would otherwise also swallow the next request, which shows that the port still
  // works after the time-out.
  model_.clearFaults();
  ASSERT_EQ(OrvanSwitchToTerminalMode(handle_, -1, 1, 2, 0), 1);
}

class LoaderOnTransport : public ServicesTestOn {};

TEST_P(LoaderOnTransport, ReadsTheLoaderStatus) {
  // Seven different status bytes, so that the check of the last one would reveal a shifted or
  // shortened copy.
  Configure("[loader 1]\nstate = 4\nstatus = A1 A2 A3 A4 A5 A6 A7\n");
  LoaderStatus status;
  ASSERT_EQ(OrvanGetLoaderStatus(handle_, -1, 1, &status, 0), 1) << std::hex << LastError();
  EXPECT_EQ(status.state, 4);
  EXPECT_EQ(status.bytes[6], 0xA7);
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{LoaderFrame(0xFF)});
}

INSTANTIATE_TEST_SUITE_P(Transports, LoaderOnTransport,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
