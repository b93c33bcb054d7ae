// Slave detection: the one-coil probe, the scan over the line speeds, what is put back.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/testing/fake_serial_port.h"
#include "recording_port.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Points OrvanDetectSlave at an emulated serial port that records the settings applied to it, and
// compares three records: the frames the RTU model heard, the settings the port took, and the
// outputs, timeouts and retry count left behind. Configure sets the model's own line, so a probe
// at another speed or parity meets silence. OpenLine has to run before detection because the later
// counts start from the records it clears. The tests on handle_ cover channels without a line to
// scan. kProbe asks station 1 for one coil at address 0 with function 1.
const Bytes kProbe{1, 0x01, 0x00, 0x00, 0x00, 0x01};

// An emulated serial port at chosen settings, with the RTUs deaf to every other line.
class DetectionTest : public ServicesTest {
 protected:
  // A failed ASSERT in a helper leaves the helper and not the test that called it. The timeout of
  // 1234 is a marker that ExpectTimeoutsBack looks for after detection.
  void OpenLine(std::uint32_t baud, std::int32_t parity, std::uint32_t dataBits = 8,
                std::int32_t stopBits = 1) {
    ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);  // the fixture's lent channel
    port_ = std::make_shared<RecordingPort>(model_);
    plat::registerFakeSerialPort(kName, port_);
    line_ = OrvanOpenCom(kName, baud, parity, dataBits, stopBits);
    ASSERT_NE(line_, ORVAN_INVALID_HANDLE);
    ASSERT_EQ(OrvanSetTimeout(line_, 1234), 1);
    // What was recorded while opening is dropped, so later checks tell of detection alone.
    port_->TakeLines();
    TakeRequests();
    writesBefore_ = port_->writes();
  }
  // Probes sent since the line was opened (also those the RTUs could not hear).
  int Probes() const { return port_->writes() - writesBefore_; }
  // The line is closed before its port is unregistered. Both conditions are needed because tests
  // on handle_ never call OpenLine, which leaves line_ invalid and port_ null.
  void TearDown() override {
    if (line_ != ORVAN_INVALID_HANDLE) OrvanCloseCom(line_);
    if (port_) plat::unregisterFakeSerialPort(kName);
    ServicesTest::TearDown();
  }
  // Asks the open line itself; a silent probe lasts 400 ms, so a timeout left over from probing
  // would differ from 1234.
  void ExpectTimeoutsBack() {
    plat::CommTimeouts t;
    ASSERT_TRUE(plat::getCommTimeouts(line_, &t));
    EXPECT_EQ(t.readIntervalTimeout, 1234u);
    EXPECT_EQ(t.readTotalTimeoutConstant, 1234u);
  }
  static constexpr const char* kName = "ZELKDETECTCOM";
  std::shared_ptr<RecordingPort> port_;
  ComHandle line_ = ORVAN_INVALID_HANDLE;
  int writesBefore_ = 0;
};

// The station goes in as 0x301, and its low byte 1 is what is probed and handed back. An answer to
// the first probe ends the detection, so no line setting is applied.
TEST_F(DetectionTest, FindsTheStationAtTheCurrentLine) {
  OpenLine(9600, 'E');
  Configure("[line]\nbaud = 9600\nparity = even\n");
  OrvanSetNumberOfRetries(4);
  std::uint32_t station = 0x301, baud = 0, parity = 9;
  ASSERT_EQ(OrvanDetectSlave(line_, 1, &station, &baud, &parity, 0), 1);
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kProbe});
  EXPECT_EQ(station, 1u);
  EXPECT_EQ(baud, 9600u);
  EXPECT_EQ(parity, 2u);
  EXPECT_TRUE(port_->TakeLines().empty());
  EXPECT_EQ(OrvanGetNumberOfRetries(), 4);
  ExpectTimeoutsBack();
}

// With station 0 in the frame the address comes from the answer, here 1 although station 12 exists
// too. Asked for by number, station 12 answers for itself.
TEST_F(DetectionTest, ProbeToStationZeroGivesTheAnsweringAddress) {
  OpenLine(9600, 'N');
  model_.addStation(12);
  std::uint32_t station = 0;
  ASSERT_EQ(OrvanDetectSlave(line_, 0, &station, nullptr, nullptr, 0), 1);
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{(Bytes{0, 0x01, 0x00, 0x00, 0x00, 0x01})});
  EXPECT_EQ(station, 1u);
  station = 12;
  ASSERT_EQ(OrvanDetectSlave(line_, 0, &station, nullptr, nullptr, 0), 1);
  EXPECT_EQ(station, 12u);
}

TEST_F(DetectionTest, ScanFindsTheSpeedAndKeepsIt) {
  OpenLine(9600, 'N');
  Configure("[line]\nbaud = 19200\nparity = none\n");
  OrvanSetNumberOfRetries(4);
  const std::uint32_t start = plat::tickCount();
  std::uint32_t station = 1, baud = 0, parity = 9;
  ASSERT_EQ(OrvanDetectSlave(line_, 1, &station, &baud, &parity, 0), 1);
  const std::vector<LineSetting> expected = {
      {9600, 2, true},   {115200, 0, false}, {57600, 0, false},
      {38400, 0, false}, {28800, 0, false},  {19200, 0, false},
  };
  EXPECT_EQ(port_->TakeLines(), expected);
  EXPECT_EQ(Probes(), 7);                                 // one attempt per probe
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kProbe});  // the one the RTU heard
  // Six silent probes of 400 ms, each followed by the quiet for its late answer (three read
  // time-outs from its transmission, so 800 ms more).
  EXPECT_EQ(plat::tickCount() - start, 6 * (400u + 800u));
  EXPECT_EQ(baud, 19200u);
  EXPECT_EQ(parity, 0u);
  EXPECT_EQ(port_->lastState().baudRate, 19200u);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 4);
  ExpectTimeoutsBack();
}

// With the port open at 9600 without parity, 9600 even is the first line scanned, so one change of
// setting finds this RTU.
TEST_F(DetectionTest, ScanFindsAnRtuThatWantsEvenParity) {
  OpenLine(9600, 'N');
  Configure("[line]\nbaud = 9600\nparity = even\n");
  std::uint32_t station = 1, baud = 0, parity = 9;
  ASSERT_EQ(OrvanDetectSlave(line_, 1, &station, &baud, &parity, 0), 1);
  EXPECT_EQ(port_->TakeLines(), std::vector<LineSetting>{(LineSetting{9600, 2, true})});
  EXPECT_EQ(baud, 9600u);
  EXPECT_EQ(parity, 2u);
}

// No line of the scan is at 300 baud, so one probe at the current line and ten at the others fail,
// 11 in all. Putting the saved line back is the eleventh setting and costs no probe. Seven data
// bits and two stop bits differ from OpenLine's defaults, so the last state shows that the whole
// setting returns.
TEST_F(DetectionTest, FailedScanSkipsTheCurrentLineAndPutsEverythingBack) {
  OpenLine(9600, 'E', 7, 2);
  Configure("[line]\nbaud = 300\n");
  OrvanSetNumberOfRetries(6);
  std::uint32_t station = 1, baud = 77, parity = 77;
  EXPECT_EQ(OrvanDetectSlave(line_, 1, &station, &baud, &parity, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(Probes(), 11);
  const std::vector<LineSetting> lines = port_->TakeLines();
  ASSERT_EQ(lines.size(), 11u);  // ten other lines, then the saved one
  EXPECT_EQ(lines.front(), (LineSetting{115200, 0, false}));
  EXPECT_EQ(lines.back(), (LineSetting{9600, 2, true}));
  const plat::Dcb dcb = port_->lastState();
  EXPECT_EQ(dcb.byteSize, 7);
  EXPECT_EQ(dcb.stopBits, plat::kTwoStopBits);
  EXPECT_EQ(station, 1u);
  EXPECT_EQ(baud, 77u);
  EXPECT_EQ(parity, 77u);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 6);
  ExpectTimeoutsBack();
}

// A port whose driver refuses some line speeds.
class RefusingPort : public RecordingPort {
 public:
  RefusingPort(rtusim::RtuModel& model, std::vector<std::uint32_t> refused)
      : RecordingPort(model), refused_(std::move(refused)) {}
  // A refused speed returns before the base class sees it, so it stays out of the list that
  // TakeLines gives.
  bool setState(const plat::Dcb& dcb) override {
    if (std::find(refused_.begin(), refused_.end(), dcb.baudRate) != refused_.end()) return false;
    return RecordingPort::setState(dcb);
  }

 private:
  std::vector<std::uint32_t> refused_;
};

// A speed the port refuses costs no probe: the probe would go out at the previous speed, which
// was tried already. An RTU at that previous speed answering only its second probe shows it: it
// is not taken for an RTU at the refused speed.
TEST_F(DetectionTest, ASpeedThePortRefusesIsNotProbed) {
  // The steps of OpenLine are repeated because it would create a plain RecordingPort. Setting
  // port_, line_ and writesBefore_ keeps TearDown and Probes working.
  ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
  auto port = std::make_shared<RefusingPort>(model_, std::vector<std::uint32_t>{28800, 14400});
  port_ = port;
  plat::registerFakeSerialPort(kName, port_);
  line_ = OrvanOpenCom(kName, 9600, 'N', 8, 1);
  ASSERT_NE(line_, ORVAN_INVALID_HANDLE);
  ASSERT_EQ(OrvanSetTimeout(line_, 1234), 1);
  port_->TakeLines();
  writesBefore_ = port_->writes();
  Configure("[line]\nbaud = 300\n");  // deaf on every line of the scan
  std::uint32_t station = 1, baud = 77;
  EXPECT_EQ(OrvanDetectSlave(line_, 1, &station, &baud, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(Probes(), 1 + 8);  // the first probe, then ten lines less the current and the refused
  // 9600 without parity is the current line, so it is missing from the scan and appears just once,
  // at the end, when it is restored.
  const std::vector<LineSetting> expected = {
      {9600, 2, true},  {115200, 0, false}, {57600, 0, false}, {38400, 0, false}, {19200, 0, false},
      {4800, 0, false}, {2400, 0, false},   {1200, 0, false},  {9600, 0, false},  // put back
  };
  EXPECT_EQ(port_->TakeLines(), expected);
  EXPECT_EQ(baud, 77u);
  ExpectTimeoutsBack();
}

TEST_F(DetectionTest, WithoutTheScanOptionOneProbeOnly) {
  OpenLine(4800, 'N');
  Configure("[line]\nbaud = 9600\n");
  std::uint32_t station = 1;
  // All option bits but the lowest are set, which shows that bit 0 alone asks for the scan.
  EXPECT_EQ(OrvanDetectSlave(line_, 0xFFFFFFFEu, &station, nullptr, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM);
  EXPECT_EQ(Probes(), 1);
  // The saved setting is applied after a failure even though no other line was tried.
  EXPECT_EQ(port_->TakeLines(), std::vector<LineSetting>{(LineSetting{4800, 0, false})});
  ExpectTimeoutsBack();
}

// An exception answer does not count as a station found; its own code is reported instead of
// ORVAN_E_COMM.
TEST_F(DetectionTest, ExceptionAnswerIsTheLastProbesError) {
  OpenLine(9600, 'N');
  Inject("exception:1", -1);
  std::uint32_t station = 1;
  EXPECT_EQ(OrvanDetectSlave(line_, 1, &station, nullptr, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_FUNCTION);
}

// The baud and parity pointers may be null, as other tests here pass them, but the station pointer
// may not.
TEST_F(DetectionTest, StationPointerIsRequired) {
  EXPECT_EQ(OrvanDetectSlave(handle_, 1, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
}

// The scan option is set, yet each call sends one request, even the one that meets silence. On
// success the markers 77 are replaced by 0, meaning that there is no line to report.
TEST_F(DetectionTest, LentChannelIsProbedOnceAndReportsNoLine) {
  std::uint32_t station = 1, baud = 77, parity = 77;
  ASSERT_EQ(OrvanDetectSlave(handle_, 1, &station, &baud, &parity, 0), 1);
  EXPECT_EQ(baud, 0u);
  EXPECT_EQ(parity, 0u);
  Inject("silence", -1);
  EXPECT_EQ(OrvanDetectSlave(handle_, 1, &station, &baud, &parity, 0), 0);
  EXPECT_EQ(TakeRequests().size(), 2u);
}

class DetectionOverTcp : public ServicesTest {
 protected:
  // Selects the kind of channel that the base fixture provides as handle_.
  Kind kind() const override { return Kind::kTcp; }
};

TEST_F(DetectionOverTcp, ProbesOnceAndReportsNoLine) {
  std::uint32_t station = 1, baud = 77, parity = 77;
  ASSERT_EQ(OrvanDetectSlave(handle_, 1, &station, &baud, &parity, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kProbe});
  EXPECT_EQ(station, 1u);
  EXPECT_EQ(baud, 0u);
  EXPECT_EQ(parity, 0u);
}

}  // namespace
}  // namespace services_test
