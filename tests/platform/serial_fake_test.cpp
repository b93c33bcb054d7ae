// Serial handles backed by a FakeSerialPort registered with the seam.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"

namespace {

// Tests the serial calls without hardware: the fixture registers a scripted port under a name and
// opens it, and calls on that handle end up in the port's overrides. The port records what it is
// given in states, output, purges and lastTimeouts, and answers from input and modem, which a test
// fills before the call. Port and test share ownership, so a test can look into the port while the
// handle is open.
class ScriptedPort : public plat::FakeSerialPort {
 public:
  bool setState(const plat::Dcb& dcb) override {
    // Recorded before the verdict, so a refused state appears in the list too.
    states.push_back(dcb);
    return dcb.parity != plat::kMarkParity;  // this "driver" cannot do mark parity
  }
  std::uint32_t read(void* buffer, std::uint32_t count, const plat::CommTimeouts& t) override {
    lastTimeouts = t;
    // Gives what is there and does not wait: with 3 bytes of input a request for 5 returns 3, and
    // with none it returns 0.
    std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(input.size()));
    if (n > 0) std::memcpy(buffer, input.data(), n);
    // Bytes handed out are removed, so the next read goes on after them.
    input.erase(input.begin(), input.begin() + n);
    return n;
  }
  std::uint32_t write(const void* buffer, std::uint32_t count) override {
    const auto* b = static_cast<const unsigned char*>(buffer);
    output.insert(output.end(), b, b + count);
    return count;
  }
  void purge(std::uint32_t flags) override { purges.push_back(flags); }
  std::uint32_t modemStatus() override { return modem; }

  std::vector<plat::Dcb> states;
  plat::CommTimeouts lastTimeouts;
  std::vector<unsigned char> input, output;
  std::vector<std::uint32_t> purges;
  std::uint32_t modem = plat::kMsCtsOn;
};

class FakeSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    port = std::make_shared<ScriptedPort>();
    // The name must be registered before openSerial can find it.
    plat::registerFakeSerialPort("FAKE7", port);
    h = plat::openSerial("FAKE7");
    ASSERT_NE(h, plat::kInvalidHandle);
  }
  void TearDown() override {
    plat::closeHandle(h);
    plat::unregisterFakeSerialPort("FAKE7");
  }
  std::shared_ptr<ScriptedPort> port;
  plat::Handle h = plat::kInvalidHandle;
};

TEST_F(FakeSerial, StateGoesToTheFakeAndRefusalsFail) {
  plat::Dcb dcb;
  dcb.baudRate = 19200;
  dcb.parity = plat::kEvenParity;
  dcb.fParity = true;
  dcb.stopBits = plat::kTwoStopBits;
  ASSERT_TRUE(plat::setCommState(h, dcb));
  ASSERT_EQ(port->states.size(), 1u);
  EXPECT_EQ(port->states[0].baudRate, 19200u);
  EXPECT_EQ(port->states[0].parity, plat::kEvenParity);
  EXPECT_TRUE(port->states[0].fParity);
  plat::Dcb mark = dcb;
  mark.parity = plat::kMarkParity;
  // Cleared so that the error below must come from the refusal and not from an earlier call.
  plat::setLastError(0);
  EXPECT_FALSE(plat::setCommState(h, mark));
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidParameter);
  // The state is read back through the handle, which must still hold the last accepted settings.
  plat::Dcb now;
  ASSERT_TRUE(plat::getCommState(h, &now));
  EXPECT_EQ(now.parity, plat::kEvenParity);  // the refused state was not kept
  EXPECT_EQ(now.stopBits, plat::kTwoStopBits);
}

TEST_F(FakeSerial, ReadsSeeThePortsTimeouts) {
  plat::CommTimeouts t;
  t.readIntervalTimeout = 300;
  t.readTotalTimeoutConstant = 300;
  ASSERT_TRUE(plat::setCommTimeouts(h, t));
  plat::CommTimeouts back;
  ASSERT_TRUE(plat::getCommTimeouts(h, &back));
  EXPECT_EQ(back.readIntervalTimeout, 300u);
  port->input = {1, 2, 3};
  unsigned char buffer[8] = {};
  // Starts at a value the read cannot give, so the 3 below shows that the count was written.
  std::uint32_t done = 99;
  ASSERT_TRUE(plat::readFile(h, buffer, 5, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(buffer[2], 3);
  // The port sees the timeouts set on the handle, passed along with the read.
  EXPECT_EQ(port->lastTimeouts.readTotalTimeoutConstant, 300u);
}

TEST_F(FakeSerial, WritePurgeModemStatus) {
  // The zero bytes inside the frame would cut it short if it were handled as text.
  const unsigned char frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
  std::uint32_t done = 0;
  ASSERT_TRUE(plat::writeFile(h, frame, sizeof frame, &done, nullptr));
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(port->output, std::vector<unsigned char>(frame, frame + 8));
  ASSERT_TRUE(plat::purgeComm(h, plat::kPurgeRxClear));
  // One call must reach the port as one purge with the flags unchanged.
  EXPECT_EQ(port->purges, std::vector<std::uint32_t>{plat::kPurgeRxClear});
  std::uint32_t status = 0;
  port->modem = plat::kMsRlsdOn | plat::kMsDsrOn;
  ASSERT_TRUE(plat::getCommModemStatus(h, &status));
  EXPECT_EQ(status, plat::kMsRlsdOn | plat::kMsDsrOn);
}

TEST_F(FakeSerial, OverlappedCompletesInTheCallAndSignals) {
  plat::Handle e = plat::createEvent(true, false);
  plat::Overlapped ov;
  // The event is manual-reset, so a wait does not use up the signal and the result can still be
  // fetched afterwards.
  ov.hEvent = plat::eventPointer(e);
  port->input = {9, 8, 7, 6};
  unsigned char buffer[4];
  // No count is asked for here; it comes from getOverlappedResult below.
  ASSERT_TRUE(plat::readFile(h, buffer, 4, nullptr, &ov));
  // A wait of length 0 succeeds only if the event was already set when the read returned.
  EXPECT_EQ(plat::waitForSingleObject(e, 0), plat::kWaitObject0);
  std::uint32_t done = 0;
  ASSERT_TRUE(plat::getOverlappedResult(h, &ov, &done, true));
  EXPECT_EQ(done, 4u);
  EXPECT_TRUE(plat::cancelIo(h));
  plat::closeHandle(e);
}

TEST_F(FakeSerial, ClosedHandleAndUnregisteredName) {
  plat::Handle second = plat::openSerial("FAKE7");
  ASSERT_NE(second, plat::kInvalidHandle);
  // One name can be open twice, and closing the second handle must not affect h, which is read
  // from below.
  EXPECT_NE(second, h);
  ASSERT_TRUE(plat::closeHandle(second));
  std::uint32_t status = 0;
  EXPECT_FALSE(plat::getCommModemStatus(second, &status));
  EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidHandle);
  // Removing the name stops new opens. TearDown removes it again, so a repeated removal has to be
  // harmless.
  plat::unregisterFakeSerialPort("FAKE7");
  EXPECT_EQ(plat::openSerial("FAKE7"), plat::kInvalidHandle);
  unsigned char b[2];
  std::uint32_t done = 0;
  EXPECT_TRUE(plat::readFile(h, b, 0, &done, nullptr));  // an open handle outlives the name
}

}  // namespace
