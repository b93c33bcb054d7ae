// The port functions of the host (ordinals 33 to 38) on in-process and serial-device ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/serial.h"
#include "platform/testing/fake_serial_port.h"

namespace {

// Drives the port functions as a driver would, through the bound table, while the host side
// injects input and moves the clock. Data goes from a write to the scripted peer, back as an
// answer into the host's buffer, and from there to the driver by portRead; a receive notification
// tells the driver that bytes have come. Notifications carry only a channel number, so the
// callback collects them in this shared list, cleared in SetUp. The last test replaces the peer
// with a fake serial device.
std::vector<std::int16_t> notified;
void ZELK_CDECL onReceive(std::int16_t channel) {
  notified.push_back(channel);
}

class PortTest : public iohost_test::HostFixture {
 protected:
  void SetUp() override {
    // The base creates the host, so it must run before a port can be added.
    HostFixture::SetUp();
    notified.clear();
    peer = std::make_shared<iohost_test::ScriptedPeer>();
    host->addInProcessPort("LINE1", peer);
  }
  std::int16_t openLine() {
    // The 77 is a marker that shows whether the open call writes to the parameter.
    std::int16_t handle = 0, parameter = 77;
    EXPECT_EQ(api.portOpen("LINE1", &handle, &parameter), 0);
    EXPECT_EQ(parameter, 77);  // the host's field, left as it is
    EXPECT_GT(handle, 0);
    return handle;
  }
  std::vector<std::uint8_t> readAll(std::int16_t handle, std::int16_t ask, std::int16_t* code) {
    // At least one byte is allocated, so the pointer handed over is usable even when ask is 0.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(ask > 0 ? ask : 1));
    // The count works both ways: the most bytes wanted on entry, the bytes delivered on return.
    // The buffer is then cut to that length, so a failed read yields an empty vector.
    std::int16_t count = ask;
    *code = api.portRead(handle, buffer.data(), &count);
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
  }
  std::shared_ptr<iohost_test::ScriptedPeer> peer;
};

TEST_F(PortTest, WriteAnswerNotifyAndReadWithoutWaiting) {
  std::int16_t h = openLine();
  // The 7 is the number the callback gets back; it need not equal the port handle.
  ASSERT_EQ(api.portNotify(h, onReceive, 7, 1), 0);
  // The answer is held until a write arrives and then takes 10 ms, so it is absent after 9 and
  // present after 10.
  peer->script({1, 2, 3, 4, 5}, 10);
  const std::uint8_t request[] = {0x01, 0x03, 0x00};
  EXPECT_EQ(api.portWrite(h, request, 3), 3);
  EXPECT_EQ(peer->fed(), std::vector<std::uint8_t>(request, request + 3));
  ASSERT_EQ(host->written("LINE1").size(), 1u);

  std::int16_t code = -1;
  EXPECT_TRUE(readAll(h, 10, &code).empty());  // nothing there yet: no waiting
  EXPECT_EQ(code, iohost::portcode::kNoData);
  host->advance(9);
  EXPECT_TRUE(notified.empty());
  host->advance(1);
  EXPECT_EQ(notified, std::vector<std::int16_t>({7}));
  // Taking 3 of the 5 bytes leaves 4 and 5 for the next read.
  EXPECT_EQ(readAll(h, 3, &code), std::vector<std::uint8_t>({1, 2, 3}));  // at most count
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readAll(h, 100, &code), std::vector<std::uint8_t>({4, 5}));  // what is there
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(readAll(h, 100, &code).empty());
  EXPECT_EQ(code, iohost::portcode::kNoData);
  EXPECT_TRUE(host->faults().empty());
}

TEST_F(PortTest, AnswersCanArriveInPieces) {
  iohost::InProcessOptions pieces;
  // Five bytes in pieces of 2 come as 2, 2 and 1, with 5 ms between them. The buffer grows to 2, 4
  // and 5, and each piece brings its own notification.
  pieces.pieceSize = 2;
  pieces.pieceGapMs = 5;
  host->addInProcessPort("LINE2", peer, pieces);
  std::int16_t h = 0, parameter = 0;
  ASSERT_EQ(api.portOpen("LINE2", &h, &parameter), 0);
  ASSERT_EQ(api.portNotify(h, onReceive, 3, 1), 0);
  peer->script({1, 2, 3, 4, 5});
  const std::uint8_t request[] = {0x01};
  api.portWrite(h, request, 1);
  host->settle();
  EXPECT_EQ(host->buffered("LINE2"), 2u);
  host->advance(5);
  EXPECT_EQ(host->buffered("LINE2"), 4u);
  host->advance(5);
  EXPECT_EQ(host->buffered("LINE2"), 5u);
  EXPECT_EQ(notified.size(), 3u);
}

TEST_F(PortTest, NotificationsWaitForTheTestWhenAutoNotifyIsOff) {
  std::int16_t h = openLine();
  api.portNotify(h, onReceive, 1, 1);
  // With this off, an arrival is only marked as owed until deliverReceive makes the call.
  host->setAutoNotify(false);
  host->injectInput("LINE1", {9, 9}, 0);
  host->injectInput("LINE1", {8}, 0);
  host->settle();
  EXPECT_TRUE(notified.empty());
  EXPECT_TRUE(host->notificationOwed());
  EXPECT_EQ(host->deliverReceive(), 1);  // two arrivals owe one notification
  EXPECT_EQ(notified.size(), 1u);
  EXPECT_EQ(host->buffered("LINE1"), 3u);
  // Unregistered: bytes still arrive, no call.
  api.portNotify(h, nullptr, 1, 1);
  host->injectInput("LINE1", {7}, 0);
  host->settle();
  host->deliverReceive();
  EXPECT_EQ(notified.size(), 1u);
  // The 3 bytes from before were never read, so the new one makes 4.
  EXPECT_EQ(host->buffered("LINE1"), 4u);
}

TEST_F(PortTest, PurgeDropsInputAndTheAnswerOnItsWay) {
  std::int16_t h = openLine();
  host->injectInput("LINE1", {1, 2, 3}, 0);
  host->settle();
  // Two kinds of input are pending at the purge: 3 bytes already buffered and an answer due in 10
  // ms. Advancing by 20 shows that the second does not turn up later.
  peer->script({4, 5}, 10);
  const std::uint8_t request[] = {0x01};
  api.portWrite(h, request, 1);
  EXPECT_EQ(api.portPurge(h), 0);
  EXPECT_EQ(peer->purges(), 1);
  host->advance(20);
  EXPECT_EQ(host->buffered("LINE1"), 0u);
}

TEST_F(PortTest, ReadFailuresAndUnknownHandles) {
  std::int16_t h = openLine();
  host->injectInput("LINE1", {1}, 0);
  host->settle();
  // Fails one read with code 517; the next read works again and still finds the byte.
  host->failPortReads("LINE1", 517, 1);
  std::int16_t code = 0;
  EXPECT_TRUE(readAll(h, 5, &code).empty());
  EXPECT_EQ(code, 517);
  EXPECT_EQ(readAll(h, 5, &code), std::vector<std::uint8_t>({1}));  // the bytes stayed

  std::int16_t count = 5;
  std::uint8_t buffer[5];
  EXPECT_EQ(api.portRead(999, buffer, &count), iohost::portcode::kBadHandle);
  // A refused read also sets the count to 0, so the caller cannot take the untouched buffer for
  // data.
  EXPECT_EQ(count, 0);
  // A write returns the number of bytes written, so a bad handle shows as 0 and not as a code.
  EXPECT_EQ(api.portWrite(999, buffer, 5), 0);
  EXPECT_EQ(api.portPurge(999), iohost::portcode::kBadHandle);
  EXPECT_EQ(api.portNotify(999, onReceive, 0, 1), iohost::portcode::kBadHandle);
  EXPECT_EQ(api.portNotify(h, onReceive, 0, 2), iohost::portcode::kBadParameter);
  // Five calls above are refused but four faults are expected, so not every refusal goes on
  // record.
  EXPECT_EQ(host->faults().size(), 4u);
}

struct OpenCase {
  std::string name;
  std::int16_t code;
};

TEST_F(PortTest, OpenFailures) {
  // LINE1 must be open already for its row below to find the name in use.
  openLine();
  const OpenCase cases[] = {
      {"", iohost::portcode::kBadName},
      {std::string(zelk::kPortNameSize, 'A'), iohost::portcode::kBadName},  // no NUL in the array
      {"LINE1", iohost::portcode::kInUse},
      {"NOSUCHPORT99", iohost::portcode::kNotFound},  // an unconfigured name is a device path
  };
  for (const OpenCase& c : cases) {
    std::vector<char> name(c.name.begin(), c.name.end());
    name.push_back('\0');
    // The -5 shows that a failed open leaves the caller's handle untouched.
    std::int16_t h = -5, parameter = 0;
    EXPECT_EQ(api.portOpen(name.data(), &h, &parameter), c.code) << c.name;
    EXPECT_EQ(h, -5);
  }
}

TEST_F(PortTest, Command2IsTheHostsOwn) {
  std::int16_t h = openLine();
  auto r = host->newRequest(2, 0);
  EXPECT_EQ(api.command2(&h, &r->record), 0);
  // The record is finished when the call returns: no longer busy, with nothing to wait for.
  EXPECT_EQ(r->record.busy, 0);
  EXPECT_EQ(r->record.status, 0);
  std::int16_t unknown = 999;
  auto s = host->newRequest(2, 0);
  EXPECT_EQ(api.command2(&unknown, &s->record), iohost::portcode::kBadHandle);
  // The return value carries the exact code, while the record's status says only 1.
  EXPECT_EQ(s->record.status, 1);
}

// A serial device behind a host port, here the platform's in-process fake of a serial port.
class FakeLine : public plat::FakeSerialPort {
 public:
  bool setState(const plat::Dcb& dcb) override {
    state = dcb;
    return true;
  }
  std::uint32_t read(void* buffer, std::uint32_t count, const plat::CommTimeouts&) override {
    // Gives what is there, up to count, and ignores the timeouts: with 2 bytes held and 10 asked
    // for, it returns 2 at once.
    std::uint32_t n = count < input.size() ? count : static_cast<std::uint32_t>(input.size());
    std::copy(input.begin(), input.begin() + n, static_cast<std::uint8_t*>(buffer));
    input.erase(input.begin(), input.begin() + n);
    return n;
  }
  std::uint32_t write(const void* buffer, std::uint32_t count) override {
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    output.insert(output.end(), b, b + count);
    return count;
  }
  // Only the input goes, whatever the flags say; output stays so that a test can check it.
  void purge(std::uint32_t) override { input.clear(); }
  std::uint32_t modemStatus() override { return 0; }
  plat::Dcb state;
  std::vector<std::uint8_t> input, output;
};

TEST_F(PortTest, SerialDevicePort) {
  auto line = std::make_shared<FakeLine>();
  // The fake must be registered before the open, which looks the device up by this name.
  plat::registerFakeSerialPort("FAKECOM7", line);
  iohost::SerialSettings settings;
  settings.baud = 19200;
  settings.parity = plat::kEvenParity;
  // The driver opens COM7, and the host maps that name to the device FAKECOM7 with these settings.
  host->addSerialPort("COM7", "FAKECOM7", settings);
  std::int16_t h = 0, parameter = 0;
  ASSERT_EQ(api.portOpen("COM7", &h, &parameter), 0);
  EXPECT_EQ(line->state.baudRate, 19200u);
  EXPECT_EQ(line->state.parity, plat::kEvenParity);
  api.portNotify(h, onReceive, 4, 1);
  const std::uint8_t request[] = {0x11, 0x22};
  EXPECT_EQ(api.portWrite(h, request, 2), 2);
  EXPECT_EQ(line->output, std::vector<std::uint8_t>({0x11, 0x22}));
  // Placing bytes in the device notifies nobody; the host finds them when it next reads the
  // device.
  line->input = {0x33, 0x44};
  host->settle();  // reads what the device has, without waiting
  EXPECT_EQ(notified, std::vector<std::int16_t>({4}));
  std::int16_t code = 0;
  EXPECT_EQ(readAll(h, 10, &code), std::vector<std::uint8_t>({0x33, 0x44}));
  // The host goes first, so that it lets go of the device before the name is unregistered.
  host.reset();
  plat::unregisterFakeSerialPort("FAKECOM7");
}

}  // namespace
