// The program download: the whole sequence on the simulator, options bits 0 and 27, the line
// parameters of event 5, a stop asked at each event, inner failures, device types found by
// re-identification, and a download on every handle kind.
#include "flash_fixture.h"
#include "platform/testing/fake_serial_port.h"
#include "recording_port.h"
#include "rtu_sim/flash_state.h"
#include "rtu_sim/loader_state.h"

namespace flash_test {
namespace {

// ORed with a baud rate to make the word the progress callback leaves in lineParameters: 19200 |
// kEven has to come out at the port as 19200 with even parity.
constexpr std::uint32_t kEven = 0x80000000u;
// Frames are compared as station number, function code and data, with no checksum bytes, so a
// constant here must match a recorded request byte for byte.
const Bytes kStopFrame{1, 0x16, 0x00};
// This shares function code 0x16 with the stop frame. In a list from Functions the first 0x16 is
// therefore the stop and the second this query, and only the whole frames tell them apart.
const Bytes kLoaderStatusFrame{1, 0x16, 0xFF, 0, 0, 0, 0, 0, 0x80};
// Reads one bit at 0x6E01, the same bit that Running() looks up in the simulator.
const Bytes kRunningBitRead{1, 0x01, 0x6E, 0x01, 0x00, 0x01};

class ProgramDownloadTest : public FlashTest {
 protected:
  // The program is set running before each test. Without that, a test that expects it stopped
  // afterwards would prove nothing about the download.
  void SetUp() override {
    FlashTest::SetUp();
    Configure("[program 1]\nrunning = yes\n");
  }
  // Looks into the simulator's own memory instead of asking through handle_. The value starts at
  // -1, so a callback that never ran counts as not running.
  bool Running() {
    int running = -1;
    model_.withStation(1, [&](rtusim::Station& st) { running = st.bits[0x6E01]; });
    return running == 1;
  }
  // Shortens the log to the order of the steps, so that a test need not know the number of blocks:
  // 2, 3, 4, 4, 4, 5, 1 becomes 2, 3, 4, 5, 1.
  std::vector<std::int32_t> Events(const ProgressLog& log) {
    std::vector<std::int32_t> out;
    for (const ProgressEvent& e : log.events) {
      // Only a block event that follows another is dropped. A repeat of a different event stays in
      // the list and makes the comparison fail, so a final event sent twice would show.
      if (out.empty() || out.back() != e.event || e.event != ORVAN_FLASH_EVENT_BLOCK) {
        out.push_back(e.event);
      }
    }
    return out;
  }
  // The function codes of the requests, consecutive block writes counted once.
  static std::vector<std::uint8_t> Functions(const std::vector<Bytes>& requests) {
    std::vector<std::uint8_t> out;
    for (const Bytes& r : requests) {
      // Only 0x1D is folded. Two neighbouring requests with another code both stay, which keeps an
      // unexpected retry visible. Reading r[1] needs frames of at least two bytes.
      if (!out.empty() && out.back() == 0x1D && r[1] == 0x1D) continue;
      out.push_back(r[1]);
    }
    return out;
  }
};

TEST_F(ProgramDownloadTest, WholeSequence) {
  const std::vector<std::uint8_t> image = Image(1000);
  ProgressLog log;
  Track(&log);
  clock_.setTime(1710072000);  // a Sunday
  ASSERT_EQ(OrvanSendProgram(handle_, 0, 1, 1, image.data(), 1000, RecordProgress, 0), 1)
      << std::hex << LastError();
  const std::vector<Bytes> requests = TakeRequests();
  // The fixed indexes below reach 13, so a shorter list has to end the test here. The count is 4
  // requests before the data, 8 block writes, the start and one poll of the running bit.
  ASSERT_GE(requests.size(), 14u);
  EXPECT_EQ(requests[0], kStopFrame);
  // Only the header is compared, the start register 0x5600 and 7 registers. The seven values are
  // the business of RtuClockTest.
  EXPECT_EQ(Bytes(requests[1].begin(), requests[1].begin() + 6),
            (Bytes{1, 0x10, 0x56, 0x00, 0x00, 0x07}));  // the clock words
  EXPECT_EQ(requests[2], kLoaderStatusFrame);
  EXPECT_EQ(requests[3][1], 0x41);
  // 1000 bytes in blocks of 128 make 7 full blocks and a rest of 104 bytes, so 8 writes, at
  // indexes 4 to 11.
  EXPECT_EQ(CountOf(requests, 0x1D), 8u);
  EXPECT_EQ(requests[12], (Bytes{1, 0x15, 0x00}));
  EXPECT_EQ(requests[13], kRunningBitRead);
  EXPECT_EQ(requests.size(), 14u);
  // The final event has a lower number (1) than the steps before it, so the list does not rise to
  // its end.
  EXPECT_EQ(Events(log), (std::vector<std::int32_t>{2, 3, 4, 5, 1}));
  // Event 5: the loader's state (the simulator reports both layers running: state 3) and the
  // address of the line-parameters word.
  const ProgressEvent& written = log.events[log.events.size() - 2];
  EXPECT_EQ(written.event, ORVAN_FLASH_EVENT_WRITTEN);
  EXPECT_EQ(written.value1, 3u);
  EXPECT_NE(written.value2, 0u);
  const rtusim::FlashState flash = Flash();
  // Compares the 1000 bytes of the image only; what the flash holds after them is not looked at.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.plain.begin()));
  EXPECT_TRUE(Running());
}

// Load only ends the sequence after the last block: neither the start (0x15) nor the poll of the
// running bit (0x01) is sent. The call still succeeds and still ends with event 1, so event 1 does
// not mean that the program runs.
TEST_F(ProgramDownloadTest, LoadOnlyLeavesTheProgramStopped) {
  const std::vector<std::uint8_t> image = Image(200);
  ProgressLog log;
  Track(&log);
  ASSERT_EQ(OrvanSendProgram(handle_, 0, 1, 1, image.data(), 200, RecordProgress,
                             ORVAN_PROGRAM_LOAD_ONLY),
            1)
      << std::hex << LastError();
  EXPECT_EQ(Functions(TakeRequests()), (std::vector<std::uint8_t>{0x16, 0x10, 0x16, 0x41, 0x1D}));
  EXPECT_EQ(Events(log), (std::vector<std::int32_t>{2, 3, 4, 5, 1}));
  EXPECT_FALSE(Running());
  // 200 bytes need two blocks, the second holding 72 bytes of the image.
  EXPECT_EQ(Flash().blocksWritten, 2u);
}

TEST_F(ProgramDownloadTest, ModemLinkReadsNoLoaderStatus) {
  const std::vector<std::uint8_t> image = Image(128);
  ProgressLog log;
  log.lineParameters = 19200 | kEven;
  Track(&log);
  // The start option byte travels in the options from bit 1 upward, so 0x21 is shifted left by one
  // here and must arrive unshifted in the start request.
  ASSERT_EQ(OrvanSendProgram(handle_, 0, 1, 1, image.data(), 128, RecordProgress,
                             ORVAN_PROGRAM_MODEM | (0x21u << 1)),
            1)
      << std::hex << LastError();
  const std::vector<Bytes> requests = TakeRequests();
  // Compared with the whole sequence, the second 0x16 is gone: after the clock words the download
  // goes straight to 0x41.
  EXPECT_EQ(Functions(requests), (std::vector<std::uint8_t>{0x16, 0x10, 0x41, 0x1D, 0x15, 0x01}));
  // The 128 bytes fit one block, which puts the start at index 4: stop, clock, codes, block,
  // start.
  EXPECT_EQ(requests[4], (Bytes{1, 0x15, 0x21}));           // the start option byte
  EXPECT_EQ(log.events[log.events.size() - 2].value1, 0u);  // loader state 0
  EXPECT_TRUE(Running());
}

// The line-parameters word the callback fills reaches the program start, unless the link is a
// modem link.
class ProgramLineTest : public ProgramDownloadTest,
                        public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    ProgramDownloadTest::SetUp();
    port_ = std::make_shared<services_test::RecordingPort>(model_);
    plat::registerFakeSerialPort(kName, port_);
    // With the alternate set removed, OrvanOpenCom finds the port registered under kName, and the
    // recording port sees the line settings.
    ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
    line_ = OrvanOpenCom(kName, 9600, 'N', 8, 1);
    ASSERT_NE(line_, ORVAN_INVALID_HANDLE);
    ASSERT_EQ(OrvanSetTimeout(line_, 200), 1);
    // The two ends start out alike at 9600 without parity, but the program, once started, talks at
    // 19200 even. Only a change of line during the start lets the poll of the running bit be
    // answered.
    Configure("[line]\nbaud = 9600\nparity = none\n[program 1]\nprogram_line = 19200 even\n");
    // Discards the settings recorded so far, so that the empty list expected on a modem link
    // speaks of the download alone.
    port_->TakeLines();
  }
  // Undoes SetUp backwards: the handle is closed while its port is still registered, and the base
  // fixture goes last.
  void TearDown() override {
    OrvanCloseCom(line_);
    plat::unregisterFakeSerialPort(kName);
    ProgramDownloadTest::TearDown();
  }
  static constexpr const char* kName = "ZELKFLASHLINE";
  std::shared_ptr<services_test::RecordingPort> port_;
  ComHandle line_ = ORVAN_INVALID_HANDLE;
};

// The callback supplies the same word in both runs. Only the modem bit differs, so the different
// outcomes come from that bit alone.
TEST_P(ProgramLineTest, LineParametersOfEventFive) {
  const std::uint32_t options = GetParam();
  const bool modem = (options & ORVAN_PROGRAM_MODEM) != 0;
  const std::vector<std::uint8_t> image = Image(128);
  ProgressLog log;
  // Matches the program_line entry of the configuration; with another word the poll would go out
  // on a line the program does not use.
  log.lineParameters = 19200 | kEven;
  Track(&log);
  const OrvanBool ok = OrvanSendProgram(line_, 0, 1, 1, image.data(), 128, RecordProgress, options);
  const std::vector<services_test::LineSetting> lines = port_->TakeLines();
  if (modem) {
    // No line change: the program, at its own line, never answers the poll.
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(log.events.back().event, ORVAN_FLASH_EVENT_FAILED);
  } else {
    EXPECT_EQ(ok, 1) << std::hex << LastError();
    // Must stop the test when nothing was recorded, because back() of an empty vector is
    // undefined.
    ASSERT_FALSE(lines.empty());
    // Only the last setting is checked: the port is left on the program's line once the download
    // is done, whatever was set on the way.
    EXPECT_EQ(lines.back(), (services_test::LineSetting{19200, plat::kEvenParity, true}));
    EXPECT_EQ(log.events.back().event, ORVAN_FLASH_EVENT_DONE);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ProgramLineTest, ::testing::Values(0u, ORVAN_PROGRAM_MODEM));

// One place to stop at. value1 is -1 where the event alone names the place, and a block number for
// event 4, which comes once per block. The signed 64-bit type keeps -1 apart from every unsigned
// 32-bit value.
struct AbortCase {
  std::int32_t event;
  std::int64_t value1;
  std::vector<std::uint8_t> functions;  // requests sent before the stop
};

class ProgramAbortTest : public ProgramDownloadTest,
                         public ::testing::WithParamInterface<AbortCase> {};

TEST_P(ProgramAbortTest, StopAtEachEvent) {
  const AbortCase c = GetParam();
  UseSerialPort();
  // The download may change the port's timeouts while it runs. They are noted beforehand because a
  // stopped download has to put them back just like a finished one.
  const plat::CommTimeouts before = Timeouts();
  // 0x4100 bytes are 130 blocks, numbered 0 to 0x81. Sectors are 0x4000 bytes long, so blocks 0
  // and 0x80 each open one, and a stop at block 0x81 comes right after the second sector start.
  const std::vector<std::uint8_t> image = Image(0x4100);  // two sector starts
  ProgressLog log;
  log.stopAtEvent = c.event;
  log.stopAtValue1 = c.value1;
  Track(&log);
  // Clears what earlier calls left, so that the abort code read below was set by this download.
  ClearLastError();
  EXPECT_EQ(OrvanSendProgram(handle_, 0, 1, 1, image.data(), 0x4100, RecordProgress, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ABORTED);
  EXPECT_EQ(log.events.back().event, c.event);  // no final event
  EXPECT_EQ(Functions(TakeRequests()), c.functions);
  EXPECT_EQ(Timeouts().readTotalTimeoutConstant, before.readTotalTimeoutConstant);
  EXPECT_EQ(Timeouts().readIntervalTimeout, before.readIntervalTimeout);
  EXPECT_EQ(Running(), c.event == ORVAN_FLASH_EVENT_START);  // stopped unless nothing was sent
}

// The lists show where the events fall. Event 2 comes before the first request, event 3 after the
// loader status, and event 4 before its block is written, since stopping at block 0 leaves no
// 0x1D. Block 0x81 and event 5 share a list because Functions folds the block writes.
INSTANTIATE_TEST_SUITE_P(Events, ProgramAbortTest,
                         ::testing::Values(AbortCase{2, -1, {}},
                                           AbortCase{3, -1, {0x16, 0x10, 0x16}},
                                           AbortCase{4, 0, {0x16, 0x10, 0x16, 0x41}},
                                           AbortCase{4, 0x81, {0x16, 0x10, 0x16, 0x41, 0x1D}},
                                           AbortCase{5, -1, {0x16, 0x10, 0x16, 0x41, 0x1D}}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           // Test names must be unique within the suite and event 4 occurs twice,
                           // so its later stop gets a suffix.
                           return "Event" + std::to_string(info.param.event) +
                                  (info.param.value1 > 0 ? "AfterASectorStart" : "");
                         });

// The name becomes part of the test name, so it may hold only letters, digits and underscores. The
// config is loaded on top of the running program from SetUp.
struct FailureCase {
  const char* name;
  const char* config;
  std::uint32_t error;
};

class ProgramFailureTest : public ProgramDownloadTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProgramFailureTest, InnerFailureEndsWithEventZero) {
  const FailureCase c = GetParam();
  Configure(c.config);
  const std::vector<std::uint8_t> image = Image(256);
  ProgressLog log;
  Track(&log);
  EXPECT_EQ(OrvanSendProgram(handle_, 0, 1, 1, image.data(), 256, RecordProgress, 0), 0);
  EXPECT_EQ(LastError(), c.error);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.back().event, ORVAN_FLASH_EVENT_FAILED);
  // Events 0 and 1 are the two final ones. Exactly one may appear, so a failure is reported once
  // and never along with a success.
  EXPECT_EQ(std::count_if(log.events.begin(), log.events.end(),
                          [](const ProgressEvent& e) { return e.event <= 1; }),
            1);
}

// The cases fail at successive steps: stop, command codes, block write, start. The 256-byte image
// has blocks at 0 and 0x80, so the refused one is the second. It alone passes on the device's own
// error; the others end as a request not completed.
INSTANTIATE_TEST_SUITE_P(
    Steps, ProgramFailureTest,
    ::testing::Values(FailureCase{"ProgramNeverStops", "[program 1]\nstop_after = 0\n",
                                  ORVAN_E_REQUEST_NOT_COMPLETED},
                      FailureCase{"FlashCodesRefused", "[flash 1]\ncodes = refuse\n",
                                  ORVAN_E_REQUEST_NOT_COMPLETED},
                      FailureCase{"BlockRefused", "[flash 1]\nrefuse_block 0x80 = 3\n",
                                  ORVAN_E_SLAVE_DEVICE_FAILURE},
                      FailureCase{"ProgramNeverRuns", "[program 1]\nstart = never\n",
                                  ORVAN_E_REQUEST_NOT_COMPLETED}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The missing image is found before the first step, so not even event 2 or event 0 is raised and
// the running program is left alone. This differs from an inner failure, which does end with event
// 0.
TEST_F(ProgramDownloadTest, MissingImageIsRefusedBeforeAnythingIsSent) {
  ProgressLog log;
  Track(&log);
  EXPECT_EQ(OrvanSendProgram(handle_, 0, 1, 1, nullptr, 10, RecordProgress, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(Running());
}

// An open device type: the RTU is re-identified (remembered log-on) for its clock.
struct IdentityCase {
  std::uint32_t deviceType;  // what the RTU reports
  OrvanBool result;
  // Zero stands for two situations, a type without a clock to set and a refused type; result tells
  // which one is meant.
  std::size_t clockWrites;
};

class ProgramIdentityTest : public ProgramDownloadTest,
                            public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(ProgramIdentityTest, ClockOfTheDeviceTypeFound) {
  const IdentityCase c = GetParam();
  Configure("[logon 1]\ndevice_type = " + std::to_string(c.deviceType) + "\n");
  LogonInfo info;
  ASSERT_EQ(OrvanLogon(handle_, 1, "", 0, ORVAN_LOGON_MODE_REMEMBER, &info, 0), 1);
  // Drops the log-on's own 0x1F request, so that the single one counted below can only come from
  // the download.
  TakeRequests();
  const std::vector<std::uint8_t> image = Image(128);
  ClearLastError();
  // The type is passed as -1, which makes the download ask the RTU for it. There is no password
  // argument, so the log-on just made has to be remembered.
  EXPECT_EQ(OrvanSendProgram(handle_, -1, 1, 1, image.data(), 128, nullptr, 0), c.result);
  if (c.result == 0) {
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  }
  const std::vector<Bytes> requests = TakeRequests();
  EXPECT_EQ(CountOf(requests, 0x1F), 1u);  // the re-identification
  EXPECT_EQ(CountOf(requests, 0x10), c.clockWrites);
  // 128 bytes are one block. With a refused type no block may be written at all.
  EXPECT_EQ(CountOf(requests, 0x1D), c.result != 0 ? 1u : 0u);
}

// The values are decimal because they go into the configuration as text: 257 is 0x0101, 256 is
// 0x0100 and 512 is 0x0200. Type 257 downloads without a clock write, while the last two end the
// download with an error.
INSTANTIATE_TEST_SUITE_P(DeviceTypes, ProgramIdentityTest,
                         ::testing::Values(IdentityCase{0, 1, 1}, IdentityCase{2, 1, 1},
                                           IdentityCase{257, 1, 0}, IdentityCase{256, 0, 0},
                                           IdentityCase{512, 0, 0}));

// A program of three sectors on every handle kind: the sector starts take 1500 ms to answer,
// longer than the lent channel's own read (1000 ms).
class ProgramOnEveryHandle : public FlashTest,
                             public ::testing::WithParamInterface<services_test::Kind> {};

TEST_P(ProgramOnEveryHandle, DownloadsAndStarts) {
  const services_test::Kind kind = GetParam();
  std::unique_ptr<rtusim::TcpFrontEnd> server;
  if (kind == services_test::Kind::kSerial) UseSerialPort();
  if (kind == services_test::Kind::kTcp) {
    ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
    server = std::make_unique<rtusim::TcpFrontEnd>(model_, "127.0.0.71", 502);
    ASSERT_TRUE(server->start()) << server->error();
    handle_ = OrvanOpenCom("127.0.0.71", 0, 0, 0, 0);
    ASSERT_NE(handle_, ORVAN_INVALID_HANDLE) << std::hex << LastError();
    // Taken back below, before the server goes.
    clock_.setSettle([&server] { server->waitIdle(5000); });
  }
  // 0x9000 bytes are 288 blocks and reach into the sectors at 0, 0x4000 and 0x8000, which gives
  // the three erasures expected below.
  const std::vector<std::uint8_t> image = Image(0x9000, 11);
  const OrvanBool ok = OrvanSendProgram(handle_, 0, 1, 1, image.data(), 0x9000, nullptr, 0);
  // Saved at once, because closing the handle below may replace the last error before it can be
  // printed.
  const std::uint32_t error = LastError();
  if (server) {
    // The hook holds a reference to the local server, so it is taken away first; then the
    // connection is closed and only then the server stopped. The result is asserted after this
    // block because a failed ASSERT returns at once and would skip the cleanup.
    clock_.setSettle(nullptr);
    OrvanCloseCom(handle_);
    server->stop();
  }
  ASSERT_EQ(ok, 1) << std::hex << error;
  const rtusim::FlashState flash = Flash();
  EXPECT_EQ(flash.sectorsErased, 3u);
  EXPECT_EQ(flash.blocksWritten, 0x9000u / 128);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.plain.begin()));
  // This fixture does not set the program running beforehand, so a 1 here is the work of the
  // download's start step.
  int running = 0;
  model_.withStation(1, [&](rtusim::Station& st) { running = st.bits[0x6E01]; });
  EXPECT_EQ(running, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgramOnEveryHandle,
                         ::testing::Values(services_test::Kind::kLent, services_test::Kind::kSerial,
                                           services_test::Kind::kTcp),
                         services_test::KindName);

}  // namespace
}  // namespace flash_test
