// Opening ports: line settings (through an emulated port, which shows every DCB field), and a
// real terminal over a pty pair (which shows what the system keeps: speed and data bits).
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/last_error.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"
#include "transport/alternate_comm.h"

namespace orvan_test {
namespace {

// An emulated port that records the line settings it is given and refuses, like a driver, a
// parity code above 4.
class RecordingPort : public plat::FakeSerialPort {
 public:
  // Records the settings before judging them, so that a test can also look at a DCB that was
  // refused. Parity codes 0 to 4 are accepted; from 5 up the result is false, as from a driver
  // that rejects the call.
  bool setState(const plat::Dcb& dcb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(dcb);
    return dcb.parity <= plat::kSpaceParity;
  }
  // Returns no bytes at once, whatever the time-outs say. The tests on this port look at settings
  // and do not exchange data.
  std::uint32_t read(void*, std::uint32_t, const plat::CommTimeouts&) override { return 0; }
  std::uint32_t write(const void*, std::uint32_t count) override { return count; }
  void purge(std::uint32_t) override {}
  std::uint32_t modemStatus() override { return 0; }

  // Hands out a copy made under the lock, so the caller can read it without holding the mutex.
  std::vector<plat::Dcb> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  // Guards states_, which setState extends and states() copies.
  std::mutex mutex_;
  std::vector<plat::Dcb> states_;
};

// An array rather than a pointer, because the wide-name test takes its length from sizeof: 11 with
// the closing null, so 10 characters.
constexpr char kFakeName[] = "ORVANFAKE1";

// Gives each test a fresh emulated port under the same name, so the recorded settings start empty
// and a count of 1 means one call made by that test.
class PortsTest : public OrvanTest {
 protected:
  void SetUp() override {
    OrvanTest::SetUp();
    port_ = std::make_shared<RecordingPort>();
    plat::registerFakeSerialPort(kFakeName, port_);
  }
  void TearDown() override {
    // Takes the name out of the registry, so that the next test can register its own port under
    // it.
    plat::unregisterFakeSerialPort(kFakeName);
    OrvanTest::TearDown();
  }
  // Handles that keep the emulated port alive besides the test's and the registry's.
  long OpenHandlesOnPort() const { return port_.use_count() - 2; }

  // Its reference count is the measure for open handles: this pointer and the registry make 2, so
  // a count of 3 means one handle is still open and 2 means the port was closed.
  std::shared_ptr<RecordingPort> port_;
};

// One row of the table: the arguments for OrvanOpenCom, then the DCB values they must turn into.
struct LineCase {
  const char* what;
  uint32_t baud;
  int32_t parity;
  // Wider than the DCB field it fills. Just the low byte counts, so 0x1207 must arrive as 7.
  uint32_t dataBits;
  int32_t stopBits;
  uint8_t wantParity;
  // Expected fParity, which is true for each parity except none.
  bool wantParityCheck;
  uint8_t wantByteSize;
  uint8_t wantStopBits;
};

// Parity may come as a letter in either case or as a numeric code, so 'E', 'e' and 2 must give the
// same DCB. For stop bits, 1 means one stop bit, and the other values tried here (0, 2 and -1)
// give two.
const LineCase kLineCases[] = {
    {"9600 E 8 1", 9600, 'E', 8, 1, plat::kEvenParity, true, 8, plat::kOneStopBit},
    {"letter e", 9600, 'e', 8, 1, plat::kEvenParity, true, 8, plat::kOneStopBit},
    {"code 2", 9600, 2, 8, 1, plat::kEvenParity, true, 8, plat::kOneStopBit},
    {"letter N", 19200, 'N', 8, 1, plat::kNoParity, false, 8, plat::kOneStopBit},
    {"letter n", 19200, 'n', 8, 1, plat::kNoParity, false, 8, plat::kOneStopBit},
    {"code 0", 19200, 0, 8, 1, plat::kNoParity, false, 8, plat::kOneStopBit},
    {"letter O", 4800, 'O', 7, 1, plat::kOddParity, true, 7, plat::kOneStopBit},
    {"letter o", 4800, 'o', 7, 1, plat::kOddParity, true, 7, plat::kOneStopBit},
    {"letter M", 1200, 'M', 7, 1, plat::kMarkParity, true, 7, plat::kOneStopBit},
    {"letter m", 1200, 'm', 7, 1, plat::kMarkParity, true, 7, plat::kOneStopBit},
    {"letter S", 1200, 'S', 7, 1, plat::kSpaceParity, true, 7, plat::kOneStopBit},
    {"letter s", 1200, 's', 7, 1, plat::kSpaceParity, true, 7, plat::kOneStopBit},
    {"stop bits 0", 9600, 'N', 8, 0, plat::kNoParity, false, 8, plat::kTwoStopBits},
    {"stop bits 2", 9600, 'N', 8, 2, plat::kNoParity, false, 8, plat::kTwoStopBits},
    {"stop bits -1", 9600, 'N', 8, -1, plat::kNoParity, false, 8, plat::kTwoStopBits},
    {"low byte of data bits", 9600, 'N', 0x1207, 1, plat::kNoParity, false, 7, plat::kOneStopBit},
};

class LineSettingsTest : public PortsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, OpenSetsTheLine) {
  const LineCase c = GetParam();
  const ComHandle h = OrvanOpenCom(kFakeName, c.baud, c.parity, c.dataBits, c.stopBits);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE) << c.what;
  const std::vector<plat::Dcb> states = port_->states();
  // Exactly one call: the line is set up by a single complete DCB, not in several steps.
  ASSERT_EQ(states.size(), 1u);
  const plat::Dcb& d = states[0];
  // The size of the Windows DCB structure.
  EXPECT_EQ(d.dcbLength, 28u);
  EXPECT_EQ(d.baudRate, c.baud);
  EXPECT_EQ(d.byteSize, c.wantByteSize);
  EXPECT_EQ(d.parity, c.wantParity);
  EXPECT_EQ(d.fParity, c.wantParityCheck);
  EXPECT_EQ(d.stopBits, c.wantStopBits);
  // From here on the values do not depend on the row: binary mode, no hardware or XON/XOFF flow
  // control, no character replacement, and DTR and RTS simply held on.
  EXPECT_TRUE(d.fBinary);
  EXPECT_FALSE(d.fOutxCtsFlow);
  EXPECT_FALSE(d.fOutxDsrFlow);
  EXPECT_EQ(d.fDtrControl, plat::kDtrEnable);
  EXPECT_FALSE(d.fDsrSensitivity);
  EXPECT_TRUE(d.fTXContinueOnXoff);
  EXPECT_FALSE(d.fOutX);
  EXPECT_FALSE(d.fInX);
  EXPECT_FALSE(d.fErrorChar);
  EXPECT_FALSE(d.fNull);
  EXPECT_EQ(d.fRtsControl, plat::kRtsEnable);
  // With this flag set, Windows ends pending reads and writes on a line error and accepts no more
  // until the error is cleared.
  EXPECT_TRUE(d.fAbortOnError);
  EXPECT_EQ(OrvanCloseCom(h), 1);
  EXPECT_EQ(OpenHandlesOnPort(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LineSettingsTest, ::testing::ValuesIn(kLineCases));

// Parity arguments that are neither a known letter nor a known code. They are not mapped or
// replaced, so 'X' arrives as its character code 88.
struct RefusedParity {
  int32_t parity;
  uint8_t code;  // what reaches the driver
};

class RefusedParityTest : public PortsTest, public ::testing::WithParamInterface<RefusedParity> {};

TEST_P(RefusedParityTest, ReachesTheDriverUnchangedAndThePortIsClosed) {
  const RefusedParity c = GetParam();
  // Cleared first, so that the code checked below can only come from this open.
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom(kFakeName, 9600, c.parity, 8, 1), ORVAN_INVALID_HANDLE);
  // The failed open also has to close the port, and that close must not overwrite the error the
  // driver gave.
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidParameter) << "the driver's error stays";
  ASSERT_EQ(port_->states().size(), 1u);
  EXPECT_EQ(port_->states()[0].parity, c.code);
  // Parity checking is switched on for unknown codes too, as it is for the valid ones other than
  // none.
  EXPECT_TRUE(port_->states()[0].fParity);
  EXPECT_EQ(OpenHandlesOnPort(), 0) << "the port was closed";
}

// Both 'X' (88) and 'x' (120) are listed because an unknown letter must keep its case. 5 is the
// first code above the valid range.
INSTANTIATE_TEST_SUITE_P(Table, RefusedParityTest,
                         ::testing::Values(RefusedParity{'X', 88}, RefusedParity{'x', 120},
                                           RefusedParity{33, 33}, RefusedParity{32, 32},
                                           RefusedParity{5, 5}));

TEST_F(PortsTest, OpenComAIsOpenCom) {
  const ComHandle h = OrvanOpenComA(kFakeName, 9600, 'E', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  EXPECT_EQ(port_->states().at(0).parity, plat::kEvenParity);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(PortsTest, OpenComWConvertsTheName) {
  // Widens the name character by character, which is enough for plain ASCII. The -1 leaves out the
  // closing null, which is added back to the vector below.
  const std::u16string wide(kFakeName, kFakeName + sizeof kFakeName - 1);
  std::vector<OrvanWChar> name(wide.begin(), wide.end());
  name.push_back(0);
  const ComHandle h = OrvanOpenComW(name.data(), 9600, 'O', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  EXPECT_EQ(port_->states().at(0).parity, plat::kOddParity);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

// When the name cannot be converted the wide function returns 0, not ORVAN_INVALID_HANDLE, so a
// caller that tests for the latter alone would take the result for a handle.
TEST_F(PortsTest, OpenComWRefusesANameLongerThanItsBuffer) {
  std::vector<OrvanWChar> name(300, u'A');
  name.push_back(0);
  EXPECT_EQ(OrvanOpenComW(name.data(), 9600, 'N', 8, 1), 0u);
  EXPECT_EQ(plat::getLastError(), plat::kErrorInsufficientBuffer);
  EXPECT_EQ(OrvanOpenComW(nullptr, 9600, 'N', 8, 1), 0u);
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidParameter);
}

TEST_F(PortsTest, MissingPortGivesTheSystemsError) {
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom("ORVAN_NO_SUCH_PORT_42", 9600, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_NE(plat::getLastError(), 0u);
  // A null name is refused with an error code of its own and does not crash.
  EXPECT_EQ(OrvanOpenCom(nullptr, 9600, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidParameter);
}

TEST_F(PortsTest, PortsOpenAgainAfterTheLentChannelIsUninstalled) {
  // No function pointers are filled in; with dwSize set the table is accepted, and having it
  // installed is enough to make OrvanOpenCom refuse the port.
  AlternateCommApiSet set{};
  set.dwSize = sizeof set;
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  EXPECT_EQ(OrvanOpenCom(kFakeName, 9600, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
  // A null pointer uninstalls the table, and the same port name then opens again.
  ASSERT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
  const ComHandle h = OrvanOpenCom(kFakeName, 9600, 'N', 8, 1);
  EXPECT_NE(h, ORVAN_INVALID_HANDLE);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(PortsTest, SetTimeoutWritesThePortsTimeouts) {
  const ComHandle h = OrvanOpenCom(kFakeName, 9600, 'N', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  // The 9s are stale values planted beforehand, so that the zeros read back later show that
  // OrvanSetTimeout writes these fields and does not leave them alone.
  plat::CommTimeouts before;
  before.readTotalTimeoutMultiplier = 9;
  before.writeTotalTimeoutMultiplier = 9;
  before.writeTotalTimeoutConstant = 9;
  ASSERT_TRUE(plat::setCommTimeouts(h, before));
  ASSERT_EQ(OrvanSetTimeout(h, 750), 1);
  plat::CommTimeouts t;
  ASSERT_TRUE(plat::getCommTimeouts(h, &t));
  // The one argument goes to both the gap between bytes and the constant part of the whole read.
  // With the multiplier at 0, a read may last 750 ms in total whatever its length. The zeros for
  // writing mean no write time-out.
  EXPECT_EQ(t.readIntervalTimeout, 750u);
  EXPECT_EQ(t.readTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.readTotalTimeoutConstant, 750u);
  EXPECT_EQ(t.writeTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.writeTotalTimeoutConstant, 0u);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(PortsTest, SetTimeoutOnAHandleWithoutTimeouts) {
  // Three kinds of value without a serial port behind them: the invalid handle, the first TCP
  // handle value and a number that was never opened.
  for (ComHandle h : {ORVAN_INVALID_HANDLE, ORVAN_TCP_HANDLE_BASE, ComHandle{0x7FF0}}) {
    plat::setLastError(0);
    EXPECT_EQ(OrvanSetTimeout(h, 100), 0) << h;
    EXPECT_NE(plat::getLastError(), 0u) << "the system's error";
  }
}

TEST_F(PortsTest, CloseComOfAnUnknownHandleFails) {
  EXPECT_EQ(OrvanCloseCom(0x7FF0), 0);
  // Cleared so that the invalid-handle code is known to come from the second close and not from
  // the one before.
  plat::setLastError(0);
  EXPECT_EQ(OrvanCloseCom(ORVAN_INVALID_HANDLE), 0);
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidHandle);
}

// A real line: a pty pair on POSIX; on Windows builds under wine, two COM ports that the test
// harness joins with a pty pair (ZELK_TEST_COM_PAIR="COMa,COMb"). The terminal keeps the speed
// and the data bits the library sets (not the parity: Linux ptys drop it), and a read through
// the port returns the bytes sent from the other end as soon as they are there.
class RealLineTest : public OrvanTest {
 protected:
  void SetUp() override {
    OrvanTest::SetUp();
#if defined(_WIN32)
    const char* pair = std::getenv("ZELK_TEST_COM_PAIR");
    if (pair == nullptr) GTEST_SKIP() << "no COM port pair (ZELK_TEST_COM_PAIR) mapped to a pty";
    const std::string names = pair;
    // Splits "COM5,COM6" into the port the library opens and the peer the test keeps. A missing
    // comma ends the setup here.
    const std::size_t comma = names.find(',');
    ASSERT_NE(comma, std::string::npos);
    // The device prefix is what lets Windows open ports numbered 10 and above by name; it works
    // for the lower ones too.
    portName_ = "\\\\.\\" + names.substr(0, comma);
    peer_ = plat::openSerial(("\\\\.\\" + names.substr(comma + 1)).c_str());
    ASSERT_NE(peer_, plat::kInvalidHandle) << "peer port, error " << plat::getLastError();
    ASSERT_TRUE(plat::setCommState(peer_, plat::Dcb{}));
#else
    plat::PtyPair pty;
    ASSERT_TRUE(plat::openPtyPair(&pty)) << plat::getLastError();
    // The test keeps the master as the far end of the line, and the library opens the slave by its
    // name like any other port.
    peer_ = pty.master;
    portName_ = pty.slaveName;
#endif
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when there may be no peer to close.
    if (peer_ != plat::kInvalidHandle) plat::closeHandle(peer_);
    OrvanTest::TearDown();
  }
  // Speed and data bits as the system holds them for the port.
  bool LineSettings(ComHandle port, plat::Dcb* seen) {
#if defined(_WIN32)
    return plat::getCommState(port, seen);
#else
    (void)port;
    // Both ends of a pty share one set of terminal settings, so the master can show what the
    // library set on the slave.
    return plat::ptyLineSettings(peer_, seen);
#endif
  }
  std::string portName_;
  plat::Handle peer_ = plat::kInvalidHandle;
};

TEST_F(RealLineTest, OpenSetsSpeedAndDataBits) {
  const ComHandle h = OrvanOpenCom(portName_.c_str(), 19200, 'E', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE) << plat::getLastError();
  plat::Dcb seen;
  ASSERT_TRUE(LineSettings(h, &seen));
  EXPECT_EQ(seen.baudRate, 19200u);
  EXPECT_EQ(seen.byteSize, 8);
  EXPECT_FALSE(seen.fOutxCtsFlow);
  EXPECT_FALSE(seen.fOutX);
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(RealLineTest, RefusedSettingsCloseThePort) {
  // Here the refusal comes from the real system and not from the emulated driver, so the test asks
  // for some error and not for a particular code.
  EXPECT_EQ(OrvanOpenCom(portName_.c_str(), 9600, 'X', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_NE(plat::getLastError(), 0u);
  // A port has one user at a time: it opens again because the failed open closed it.
  const ComHandle h = OrvanOpenCom(portName_.c_str(), 9600, 'N', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE) << plat::getLastError();
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(RealLineTest, ReadsAfterSetTimeoutDeliverTheBytesSent) {
  const ComHandle h = OrvanOpenCom(portName_.c_str(), 9600, 'N', 8, 1);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE);
  // Upper bound for the read below. It asks for exactly the 8 bytes already sent, so it can finish
  // without waiting this long.
  ASSERT_EQ(OrvanSetTimeout(h, 2000), 1);
  const unsigned char frame[8] = {0x01, 0x04, 0x00, 0x10, 0x00, 0x02, 0x70, 0x0E};
  std::uint32_t done = 0;
  ASSERT_TRUE(plat::writeFile(peer_, frame, sizeof frame, &done, nullptr));
  unsigned char got[8] = {};
  ASSERT_TRUE(plat::readFile(h, got, sizeof got, &done, nullptr));
  EXPECT_EQ(done, 8u);
  // The strings are built from pointer pairs because the frame contains zero bytes, at which a C
  // string comparison would stop.
  EXPECT_EQ(std::string(got, got + 8), std::string(frame, frame + 8));
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

}  // namespace
}  // namespace orvan_test
