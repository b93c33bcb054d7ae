// Serial ports over a real line: a pty pair on POSIX; on Windows builds under wine, two COM
// ports that the test harness joins with a pty pair (ZELK_TEST_COM_PAIR="COMa,COMb").
//
// Time-outs of real ports run on the real clock: these cases use short limits and check lower
// bounds tightly and upper bounds loosely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/pty.h"
#include "platform/serial.h"

namespace {

constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const char* pair = std::getenv("ZELK_TEST_COM_PAIR");
    if (pair == nullptr) GTEST_SKIP() << "no COM port pair (ZELK_TEST_COM_PAIR) mapped to a pty";
    std::string names = pair;
    std::size_t comma = names.find(',');
    ASSERT_NE(comma, std::string::npos);
    portName = "\\\\.\\" + names.substr(0, comma);
    peer = plat::openSerial(("\\\\.\\" + names.substr(comma + 1)).c_str());
    ASSERT_NE(peer, plat::kInvalidHandle) << "peer port, error " << plat::getLastError();
    plat::Dcb peerDcb;
    ASSERT_TRUE(plat::setCommState(peer, peerDcb));
#else
    plat::PtyPair pty;
    ASSERT_TRUE(plat::openPtyPair(&pty)) << plat::getLastError();
    peer = pty.master;
    portName = pty.slaveName;
#endif
    port = plat::openSerial(portName.c_str());
    ASSERT_NE(port, plat::kInvalidHandle) << plat::getLastError();
    plat::Dcb dcb;
    ASSERT_TRUE(plat::setCommState(port, dcb));
    setTimeouts(peer, 0, 0, 2000);
  }
  void TearDown() override {
    if (port != plat::kInvalidHandle) plat::closeHandle(port);
    if (peer != plat::kInvalidHandle) plat::closeHandle(peer);
  }

  static void setTimeouts(plat::Handle h, std::uint32_t interval, std::uint32_t multiplier,
                          std::uint32_t constant) {
    plat::CommTimeouts t;
    t.readIntervalTimeout = interval;
    t.readTotalTimeoutMultiplier = multiplier;
    t.readTotalTimeoutConstant = constant;
    ASSERT_TRUE(plat::setCommTimeouts(h, t));
  }
  void send(plat::Handle h, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_TRUE(
        plat::writeFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done, nullptr));
    ASSERT_EQ(done, bytes.size());
  }
  // Reads up to count bytes from the port; gives the bytes and the real time it took.
  std::string receive(std::uint32_t count, std::uint32_t* elapsedMs, plat::Handle from = 0) {
    std::string buffer(count, '\0');
    std::uint32_t done = 0;
    std::uint32_t start = plat::tickCount();
    EXPECT_TRUE(plat::readFile(from ? from : port, &buffer[0], count, &done, nullptr));
    if (elapsedMs != nullptr) *elapsedMs = plat::tickCount() - start;
    buffer.resize(done);
    return buffer;
  }

  std::string portName;
  plat::Handle port = plat::kInvalidHandle;
  plat::Handle peer = plat::kInvalidHandle;
};

struct LineCase {
  std::uint32_t baud;
  std::uint8_t byteSize, parity, stopBits;
};
const LineCase kLineCases[] = {
    {9600, 8, plat::kNoParity, plat::kOneStopBit},
    {19200, 8, plat::kEvenParity, plat::kOneStopBit},
    {115200, 8, plat::kNoParity, plat::kTwoStopBits},
    {1200, 7, plat::kOddParity, plat::kOneStopBit},
    {38400, 8, plat::kMarkParity, plat::kOneStopBit},
    {4800, 8, plat::kSpaceParity, plat::kTwoStopBits},
};

TEST_F(SerialLine, SettingsAreApplied) {
  for (const LineCase& c : kLineCases) {
    plat::Dcb dcb;
    dcb.baudRate = c.baud;
    dcb.byteSize = c.byteSize;
    dcb.parity = c.parity;
    dcb.fParity = c.parity != plat::kNoParity;
    dcb.stopBits = c.stopBits;
    ASSERT_TRUE(plat::setCommState(port, dcb)) << c.baud << " error " << plat::getLastError();
    plat::Dcb back;
    ASSERT_TRUE(plat::getCommState(port, &back));
    EXPECT_EQ(back.baudRate, c.baud);
#ifndef _WIN32
    // The port reports what it was given; the line itself shows what the pty keeps: speed and
    // stop bits (a pty forces 8 data bits and no parity).
    EXPECT_EQ(back.byteSize, c.byteSize);
    EXPECT_EQ(back.parity, c.parity);
    EXPECT_EQ(back.stopBits, c.stopBits);
    plat::Dcb line;
    ASSERT_TRUE(plat::ptyLineSettings(peer, &line));
    EXPECT_EQ(line.baudRate, c.baud);
    EXPECT_EQ(line.stopBits, c.stopBits);
#endif
  }
}

#ifndef _WIN32
// Speeds between the ones of the termios table (the RTUs' 14400 and 28800, and others a driver
// may accept) are set as the number itself; the line holds them. (Windows passes the speed to the
// driver; wine's serial layer accepts these speeds but runs the line at 38400, see
// docs/platform.md.)
TEST_F(SerialLine, SpeedsOutsideTheTermiosTable) {
  for (std::uint32_t baud : {14400u, 28800u, 250000u, 9600u}) {
    plat::Dcb dcb;
    dcb.baudRate = baud;
    ASSERT_TRUE(plat::setCommState(port, dcb)) << baud << " error " << plat::getLastError();
    plat::Dcb back;
    ASSERT_TRUE(plat::getCommState(port, &back));
    EXPECT_EQ(back.baudRate, baud);
    plat::Dcb line;
    ASSERT_TRUE(plat::ptyLineSettings(peer, &line));
    EXPECT_EQ(line.baudRate, baud);
  }
}
#endif

TEST_F(SerialLine, RefusedSettingsFailAndKeepTheState) {
  struct Bad {
    std::uint32_t baud;
    std::uint8_t byteSize, parity, stopBits;
  };
  const Bad cases[] = {
      {9600, 9, plat::kNoParity, plat::kOneStopBit},  // data bits
      {9600, 8, 88, plat::kOneStopBit},               // parity letter 'X' used as a code
#ifndef _WIN32
      // 1.5 stop bits need 5 data bits (Windows drivers refuse it; wine's serial layer accepts it)
      {9600, 8, plat::kNoParity, plat::kOne5StopBits},
#endif
      {9600, 8, plat::kNoParity, 3},  // no such stop-bit code
  };
  plat::Dcb good;
  good.baudRate = 19200;
  ASSERT_TRUE(plat::setCommState(port, good));
  for (const Bad& b : cases) {
    plat::Dcb dcb;
    dcb.baudRate = b.baud;
    dcb.byteSize = b.byteSize;
    dcb.parity = b.parity;
    dcb.stopBits = b.stopBits;
    plat::setLastError(0);
    EXPECT_FALSE(plat::setCommState(port, dcb)) << int(b.byteSize) << " " << int(b.parity);
    EXPECT_NE(plat::getLastError(), 0u);
  }
#ifndef _WIN32
  // The seam checks a whole DCB before applying any of it (wine's layer applies the speed and
  // then fails on the line settings).
  plat::Dcb back;
  ASSERT_TRUE(plat::getCommState(port, &back));
  EXPECT_EQ(back.baudRate, 19200u);
#endif
}

TEST_F(SerialLine, ReadReturnsAsSoonAsTheBytesAreThere) {
  setTimeouts(port, 5000, 0, 5000);
  send(peer, "ABCDEFGH");
  std::uint32_t elapsed = 0;
  EXPECT_EQ(receive(8, &elapsed), "ABCDEFGH");
  EXPECT_LT(elapsed, 1000u);  // far below the 5 s limits
  // Bytes that arrive while the read waits end it as soon as the last one is there.
  std::thread writer([&] {
    send(peer, "1234");
    plat::sleepMs(30);
    send(peer, "5678");
  });
  EXPECT_EQ(receive(8, &elapsed), "12345678");
  writer.join();
  EXPECT_LT(elapsed, 1000u);
}

TEST_F(SerialLine, TotalTimeoutEndsASilentRead) {
  setTimeouts(port, 0, 0, 60);
  std::uint32_t elapsed = 0;
  EXPECT_EQ(receive(8, &elapsed), "");
  EXPECT_GE(elapsed, 55u);
  EXPECT_LT(elapsed, 2000u);
  setTimeouts(port, 0, 10, 20);  // 10 per byte asked + 20
  EXPECT_EQ(receive(5, &elapsed), "");
  EXPECT_GE(elapsed, 65u);
  EXPECT_LT(elapsed, 2000u);
}

TEST_F(SerialLine, IntervalTimeoutEndsAPartialRead) {
  setTimeouts(port, 40, 0, 4000);
  send(peer, "xyz");
  std::uint32_t elapsed = 0;
  EXPECT_EQ(receive(8, &elapsed), "xyz");
  EXPECT_LT(elapsed, 2000u);  // the gap after 'z', not the 4 s total
}

TEST_F(SerialLine, ImmediateFormReturnsAtOnce) {
  setTimeouts(port, kMaxDword, 0, 0);
  std::uint32_t elapsed = 0;
  EXPECT_EQ(receive(8, &elapsed), "");
  EXPECT_LT(elapsed, 500u);
}

TEST_F(SerialLine, WritesReachTheOtherEnd) {
  const std::string frame("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8);
  send(port, frame);
  EXPECT_EQ(receive(8, nullptr, peer), frame);
}

TEST_F(SerialLine, PurgeDropsReceivedBytes) {
  setTimeouts(port, 0, 0, 2000);
  send(peer, "stale-bytes");
  EXPECT_EQ(receive(1, nullptr), "s");  // the bytes have reached the port
  ASSERT_TRUE(plat::purgeComm(port, plat::kPurgeRxClear | plat::kPurgeRxAbort));
  setTimeouts(port, 0, 0, 50);
  EXPECT_EQ(receive(8, nullptr), "");
  send(peer, "new");
  EXPECT_EQ(receive(3, nullptr), "new");
}

TEST_F(SerialLine, OverlappedReadSignalsItsEvent) {
  setTimeouts(port, 100, 0, 1000);
  plat::Handle e = plat::createEvent(true, false);
  plat::Overlapped ov;
  ov.hEvent = plat::eventPointer(e);
  send(peer, "OVLP");
  char buffer[4];
  std::uint32_t done = 0;
  bool ok = plat::readFile(port, buffer, 4, &done, &ov);
  if (!ok) {
    ASSERT_EQ(plat::getLastError(), plat::kErrorIoPending);
  }
  EXPECT_EQ(plat::waitForSingleObject(e, 5000), plat::kWaitObject0);
  ASSERT_TRUE(plat::getOverlappedResult(port, &ov, &done, true));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "OVLP");
  plat::closeHandle(e);
}

TEST_F(SerialLine, ModemStatus) {
  std::uint32_t status = 0;
#ifdef _WIN32
  if (!plat::getCommModemStatus(port, &status)) {
    GTEST_SKIP() << "this COM port reports no modem lines (error " << plat::getLastError() << ")";
  }
  SUCCEED();
#else
  ASSERT_TRUE(plat::getCommModemStatus(port, &status));
  // A pty has no modem lines: the seam reports a live null-modem link (carrier present).
  EXPECT_EQ(status, plat::kMsCtsOn | plat::kMsDsrOn | plat::kMsRlsdOn);
#endif
}

#ifndef _WIN32
TEST_F(SerialLine, APortHasOneUser) {
  plat::setLastError(0);
  EXPECT_EQ(plat::openSerial(portName.c_str()), plat::kInvalidHandle);
  EXPECT_EQ(plat::getLastError(), plat::kErrorAccessDenied);
  plat::closeHandle(port);
  port = plat::openSerial(portName.c_str());
  EXPECT_NE(port, plat::kInvalidHandle);
}
#endif

TEST(SerialOpen, MissingPortFails) {
  plat::setLastError(0);
#ifdef _WIN32
  EXPECT_EQ(plat::openSerial("\\\\.\\COM251"), plat::kInvalidHandle);
#else
  EXPECT_EQ(plat::openSerial("/dev/zelk-no-such-port"), plat::kInvalidHandle);
#endif
  EXPECT_EQ(plat::getLastError(), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::openSerial(""), plat::kInvalidHandle);
}

}  // namespace
