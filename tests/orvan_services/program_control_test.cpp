// Stopping and starting the application program: polls, waits on the clock, line switching.
#include <memory>

#include "platform/testing/fake_serial_port.h"
#include "recording_port.h"
#include "rtu_sim/loader_state.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Request frames as TakeRequests returns them: station, function code, then data. The second reads
// one bit with Modbus function 1, as the address 0x6E01 and the count 1, high bytes first.
const Bytes kStopFrame{1, 0x16, 0x00};
const Bytes kRunningBitRead{1, 0x01, 0x6E, 0x01, 0x00, 0x01};

class ProgramTest : public ServicesTest {
 protected:
  std::uint64_t Slept() { return clock_.totalSlept(); }
};

// Station 0x101 goes out as station 1, so just the low byte reaches the frame. The program stops
// at the first request, and no wait follows it.
TEST_F(ProgramTest, StopReturnsAtOnceWhenTheProgramStops) {
  Configure("[program 1]\nrunning = yes\n");
  ASSERT_EQ(OrvanStopProgram(handle_, -1, 0x101, 0), 1);
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kStopFrame});
  EXPECT_EQ(Slept(), 0u);
  // Starts at -1 so that a callback that never ran could not pass for a cleared bit.
  int running = -1;
  model_.withStation(1,
                     [&](rtusim::Station& st) { running = st.bits[rtusim::kProgramRunningCoil]; });
  EXPECT_EQ(running, 0);
}

// The same stop frame serves as the poll. With stop_after = 3 the third answer reports the stop,
// so the waits lie between three requests: 2 x 500 = 1000 ms.
TEST_F(ProgramTest, StopPollsEveryHalfSecond) {
  Configure("[program 1]\nstop_after = 3\n");
  ASSERT_EQ(OrvanStopProgram(handle_, -1, 1, 0), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{kStopFrame, kStopFrame, kStopFrame}));
  EXPECT_EQ(Slept(), 1000u);
}

// With stop_after = 0 the program never stops. A wait follows each of the ten answers, the last
// one too: 10 x 500 = 5000 ms. The start poll differs here, as it does not wait after its last
// read.
TEST_F(ProgramTest, StopGivesUpAfterTenAnswers) {
  Configure("[program 1]\nstop_after = 0\n");
  EXPECT_EQ(OrvanStopProgram(handle_, -1, 1, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_REQUEST_NOT_COMPLETED);
  EXPECT_EQ(TakeRequests().size(), 10u);
  EXPECT_EQ(Slept(), 5000u);
}

TEST_F(ProgramTest, StopFailsAtOnceOnAnEngineFailure) {
  // One attempt per request, so the single injected exception ends the exchange and the request
  // count shows that no further poll follows.
  OrvanSetNumberOfRetries(1);
  Inject("exception:6");
  EXPECT_EQ(OrvanStopProgram(handle_, -1, 1, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_BUSY);
  EXPECT_EQ(TakeRequests().size(), 1u);
}

TEST_F(ProgramTest, StopAnswerWithoutItsStateByteFailsCleanly) {
  // An RTU that answers the stop request with no data at all.
  model_.setHandler(0x16, {[](rtusim::Station&, const rtusim::Request& r) {
                             return rtusim::Pdu{r.function, 0};
                           },
                           {}});
  // The one request shows that an answer lacking its state byte is neither sent again nor taken as
  // "still running", which would have led to more polls.
  EXPECT_EQ(OrvanStopProgram(handle_, -1, 1, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(TakeRequests().size(), 1u);
}

TEST_F(ProgramTest, StartSendsTheOptionByteAndPollsTheRunningBit) {
  // Set to a value other than 3, so that the 3 read back at the end must have been left by the
  // call itself.
  OrvanSetNumberOfRetries(6);
  // options: bit 0 the carrier check (off), bits 1 to 8 the start option byte 0x5A.
  ASSERT_EQ(OrvanStartProgram(handle_, -1, 0x101, 0x201, 0, 0x5A << 1), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x15, 0x5A}, kRunningBitRead}));
  // The first read comes 1500 ms after the start. The program runs by then, so no 500 ms step is
  // added.
  EXPECT_EQ(Slept(), 1500u);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 3);  // kept after the call
}

TEST_F(ProgramTest, StartWaitsForTheProgramToCome) {
  // 2600 ms falls between two polls: the read at 2500 ms still finds the bit clear and the one at
  // 3000 ms finds it set. The total is 1500 + 3 x 500.
  Configure("[program 1]\nstart_after_ms = 2600\n");
  ASSERT_EQ(OrvanStartProgram(handle_, -1, 1, 1, 0, 0), 1);
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 5u);  // start, then reads at 1500, 2000, 2500 and 3000 ms
  EXPECT_EQ(requests.back(), kRunningBitRead);
  EXPECT_EQ(Slept(), 3000u);
}

TEST_F(ProgramTest, StartGivesUpAfterTenPolls) {
  Configure("[program 1]\nstart = never\n");
  EXPECT_EQ(OrvanStartProgram(handle_, -1, 1, 1, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_REQUEST_NOT_COMPLETED);
  // One start and ten reads. The nine waits lie between the reads, and none comes after the last.
  EXPECT_EQ(TakeRequests().size(), 11u);
  EXPECT_EQ(Slept(), 1500u + 9 * 500u);
}

TEST_F(ProgramTest, StartStopsAtTheFirstFailedReadOfTheSameStation) {
  // Injected faults are used up in order, one for each request. This empty one lets the start
  // through, so that the exception meets the first read.
  model_.injectFault(rtusim::Fault{});  // the start is answered
  Inject("exception:2");                // the first read is not
  EXPECT_EQ(OrvanStartProgram(handle_, -1, 1, 1, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  // The refused read is not repeated, although a read that gets no answer has three attempts.
  EXPECT_EQ(TakeRequests().size(), 2u);
  EXPECT_EQ(Slept(), 1500u);
}

TEST_F(ProgramTest, StartKeepsPollingAnotherStationThatFails) {
  // The program answers at a station other than the one that took the start. A failed read there
  // counts as "not yet running" and does not end the poll as it does at the same station.
  Configure("[program 1]\nprogram_station = 7\nstart = never\n");
  // Station 7 never answers: every read fails after its 3 attempts and the poll goes on.
  EXPECT_EQ(OrvanStartProgram(handle_, -1, 7, 1, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_REQUEST_NOT_COMPLETED);
  EXPECT_EQ(TakeRequests().size(), 1u + 10 * 3);
}

TEST_F(ProgramTest, StartAtAnotherStation) {
  // The program is up after 1000 ms, within the first 1500 ms wait, so a single read is enough. It
  // goes to station 7, while the start goes to station 1.
  Configure("[program 1]\nprogram_station = 7\nstart_after_ms = 1000\n");
  ASSERT_EQ(OrvanStartProgram(handle_, -1, 7, 1, 0, 1 << 1), 1);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x15, 1}, {7, 0x01, 0x6E, 0x01, 0x00, 0x01}}));
}

TEST_F(ProgramTest, StartFailsWhenTheStartIsRefused) {
  OrvanSetNumberOfRetries(1);
  Inject("exception:1");
  EXPECT_EQ(OrvanStartProgram(handle_, -1, 1, 1, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_FUNCTION);
  EXPECT_EQ(TakeRequests().size(), 1u);
  // A refused start returns before the first 1500 ms wait.
  EXPECT_EQ(Slept(), 0u);
}

TEST_F(ProgramTest, GateFailureStillLeavesThreeAttempts) {
  // The device type 0x0100 is refused before anything is sent, yet the attempt count still changes
  // from 9 to 3.
  OrvanSetNumberOfRetries(9);
  EXPECT_EQ(OrvanStartProgram(handle_, 0x0100, 1, 1, 0, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 3);
  EXPECT_TRUE(TakeRequests().empty());
}

// The program answers at other line settings: the port alternates between the two.
class ProgramLineTest : public ProgramTest {
 protected:
  // The order matters: the base set-up comes first because the port uses model_, and the port must
  // be registered before OrvanOpenCom looks it up by name. The last TakeLines drops the settings
  // recorded while opening, so a test sees just the switches made by its own start.
  void SetUp() override {
    ProgramTest::SetUp();
    port_ = std::make_shared<RecordingPort>(model_);
    plat::registerFakeSerialPort(kName, port_);
    ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);  // the fixture's lent channel
    line_ = OrvanOpenCom(kName, 9600, 'N', 8, 1);
    ASSERT_NE(line_, ORVAN_INVALID_HANDLE);
    ASSERT_EQ(OrvanSetTimeout(line_, 200), 1);
    Configure("[line]\nbaud = 9600\nparity = none\n");
    port_->TakeLines();
  }
  // Undoes SetUp in reverse: the line is closed while its port is still registered, and the base
  // goes last.
  void TearDown() override {
    OrvanCloseCom(line_);
    plat::unregisterFakeSerialPort(kName);
    ProgramTest::TearDown();
  }
  static constexpr const char* kName = "ZELKPROGRAMCOM";
  std::shared_ptr<RecordingPort> port_;
  ComHandle line_ = ORVAN_INVALID_HANDLE;
};

// Parity flag in the top bit of the line parameter, with the baud rate in the low bits: 19200 |
// kEven is 0x80004B00.
constexpr std::uint32_t kEven = 0x80000000u;
const LineSetting kLoaderLine{9600, plat::kNoParity, false};
const LineSetting kProgramLine{19200, plat::kEvenParity, true};

TEST_F(ProgramLineTest, SwitchesToTheProgramsLineAfterAFailedRead) {
  Configure("[program 1]\nprogram_line = 19200 even\n");
  ASSERT_EQ(OrvanStartProgram(line_, -1, 1, 1, 19200 | kEven, 0), 1) << std::hex << LastError();
  // The first read, still at 9600, gets no answer. One switch follows, and the next read succeeds
  // at 19200 even.
  EXPECT_EQ(port_->TakeLines(), std::vector<LineSetting>{kProgramLine});
  EXPECT_EQ(port_->lastState().baudRate, 19200u);  // stays where the program answered
}

TEST_F(ProgramLineTest, AlternatesAndPutsTheLineBackWhenTheProgramNeverAnswers) {
  Configure("[program 1]\nprogram_line = 57600 none\n");
  EXPECT_EQ(OrvanStartProgram(line_, -1, 1, 1, 19200 | kEven, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_REQUEST_NOT_COMPLETED);
  std::vector<LineSetting> expected;
  // 57600 matches neither setting, so all ten reads fail and each is followed by a switch. That
  // gives five pairs, the last ending on the loader's line.
  for (int i = 0; i < 5; ++i) {
    expected.push_back(kProgramLine);
    expected.push_back(kLoaderLine);
  }
  expected.push_back(kLoaderLine);  // the saved settings once more at the end
  EXPECT_EQ(port_->TakeLines(), expected);
  EXPECT_EQ(port_->lastState().baudRate, 9600u);
  EXPECT_FALSE(port_->lastState().fParity);
}

// Every read fails here as well, but with a line parameter of 0 the port is left alone, and there
// is no restoring step at the end either.
TEST_F(ProgramLineTest, NoSwitchWithoutLineParameters) {
  Configure("[program 1]\nprogram_station = 9\nstart = never\n");
  EXPECT_EQ(OrvanStartProgram(line_, -1, 9, 1, 0, 0), 0);
  EXPECT_TRUE(port_->TakeLines().empty());
}

class ProgramOnTransport : public ServicesTestOn {};

// The expected frames are the same for each transport, since they hold no transport framing. The
// stop must come first, because the program is configured as running.
TEST_P(ProgramOnTransport, StopsAndStarts) {
  Configure("[program 1]\nrunning = yes\n");
  ASSERT_EQ(OrvanStopProgram(handle_, -1, 1, 0), 1) << std::hex << LastError();
  ASSERT_EQ(OrvanStartProgram(handle_, -1, 1, 1, 0, 0), 1) << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{kStopFrame, {1, 0x15, 0}, kRunningBitRead}));
}

INSTANTIATE_TEST_SUITE_P(Transports, ProgramOnTransport,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
