// Modbus/TCP server names: HOST, HOST:PORT, [IPV6]:PORT, and the ports that cannot be read.
#include "transport/server_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "library/shared_section.h"
#include "library_state.h"
#include "loopback.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/shared_memory.h"
#include "platform/sockets.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/ui.h"
#include "rtu_sim/front_ends.h"

namespace {

// Checks how server names are parsed, first by calling the parser on a table of Case rows, then by
// opening connections with OrvanOpenCom. The OpenByName fixture attaches the library to a zeroed
// shared section and starts a simulated RTU on a free port, which the tests put into the name. The
// last-error code then tells a name that was rejected from one that was understood but refused by
// the network.
struct Case {
  const char* text;
  bool ok;
  const char* host;
  std::uint16_t port;
  bool ipv6;
};

// Ports are plain digits from 1 to 65535, so a sign, a blank or a trailing letter fails, and so
// does 0000001 despite its value. Several colons without brackets make the whole text an IPv6
// address: "2001:db8::7" keeps the default port 502 and does not give port 7.
TEST(ServerAddress, Forms) {
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1", 502, false},
      {"plc.example", true, "plc.example", 502, false},
      {"127.0.0.1:1502", true, "127.0.0.1", 1502, false},
      {"plc.example:65535", true, "plc.example", 65535, false},
      {"host:1", true, "host", 1, false},
      {"[::1]:1502", true, "::1", 1502, true},
      {"[fe80::1%eth0]:502", true, "fe80::1%eth0", 502, true},
      {"[::1]", true, "::1", 502, true},
      {"::1", true, "::1", 502, true},
      {"2001:db8::7", true, "2001:db8::7", 502, true},
      {"", false, "", 0, false},
      {":1502", false, "", 0, false},
      {"host:", false, "", 0, false},
      {"host:0", false, "", 0, false},
      {"host:65536", false, "", 0, false},
      {"host:99999", false, "", 0, false},
      {"host:abc", false, "", 0, false},
      {"host:15x", false, "", 0, false},
      {"host:-1", false, "", 0, false},
      {"host:+502", false, "", 0, false},
      {"host: 502", false, "", 0, false},
      {"host:0000001", false, "", 0, false},
      {"[::1]:", false, "", 0, false},
      {"[::1]:x", false, "", 0, false},
      {"[::1]1502", false, "", 0, false},
      {"[::1", false, "", 0, false},
      {"[]:502", false, "", 0, false},
      {"ho]st:502", false, "", 0, false},
  };
  for (const Case& c : cases) {
    orvan::ServerAddress a;
    // 7 is no row's port, so a parser that left the field untouched would fail the comparison,
    // also where the default 502 is expected.
    a.port = 7;
    const bool ok = orvan::ParseServerAddress(c.text, 502, &a);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    // Rows that must fail have only filler in host, port and ipv6; a wrong result has already been
    // reported above.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
    EXPECT_EQ(a.ipv6, c.ipv6) << c.text;
  }
  orvan::ServerAddress a;
  EXPECT_FALSE(orvan::ParseServerAddress(nullptr, 502, &a));
}

// The library's OrvanOpenCom with such names, against a simulated RTU on 127.0.0.49.
class OpenByName : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setUiSink(&ui_);
    void* section = plat::mapSharedSection(SectionName(), sizeof(orvan::OrvanSharedSection));
    ASSERT_NE(section, nullptr);
    // The section name is the same for all tests of this process, so the memory could still hold
    // an earlier test's state.
    std::memset(section, 0, sizeof(orvan::OrvanSharedSection));
    // The address of a function in this program identifies the module that is passed as the
    // library's own.
    orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&SectionName)),
                         SectionName());
    // Both bytes are 0x42, the value Works looks for.
    model_.addStation(1).registers[0] = 0x4242;
    // Port 0 lets the system pick a free one; server_->port() tells which.
    server_ = std::make_unique<rtusim::TcpFrontEnd>(model_, "127.0.0.49", 0);
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  void TearDown() override {
    server_->stop();
    orvan::ProcessDetach();
    // ui_ is destroyed with the fixture, so the global sink must not keep pointing to it.
    plat::setUiSink(nullptr);
  }
  static std::string SectionName() {
    // The process id keeps test programs that run at the same time out of each other's section.
    return "orvan-server-address-tests-" + std::to_string(plat::processId());
  }
  static bool Works(ComHandle h) {
    // Station 1, function 3, start address 0, one register; the last two bytes are the place of
    // the CRC. The answer has 7 bytes: station, function, byte count, two data bytes and CRC, so
    // answer[3] is the register's high byte.
    std::uint8_t request[8] = {1, 0x03, 0x00, 0x00, 0x00, 0x01, 0, 0};
    std::uint8_t answer[260];
    std::uint32_t length = 0;
    return OrvanJBusRequest(h, request, 8, answer, &length, 0) == 1 && length == 7 &&
           answer[3] == 0x42;
  }

  plat::RecordingUiSink ui_;
  rtusim::RtuModel model_;
  std::unique_ptr<rtusim::TcpFrontEnd> server_;
};

TEST_F(OpenByName, HostAndPortReachTheServer) {
  const std::string name = "127.0.0.49:" + std::to_string(server_->port());
  const ComHandle h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
  ASSERT_NE(h, ORVAN_INVALID_HANDLE) << plat::getLastError();
  EXPECT_TRUE(Works(h));
  EXPECT_EQ(OrvanCloseCom(h), 1);
}

TEST_F(OpenByName, WithoutAPortItIs502) {
  // Nothing listens on 127.0.0.49:502: the connection is refused, so port 502 was tried.
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom("127.0.0.49", 0, 0, 0, 0), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), plat::kWsaEconnrefused);
}

TEST_F(OpenByName, APortThatCannotBeReadIsAnInvalidArgument) {
  for (const char* name : {"127.0.0.49:", "127.0.0.49:x", "127.0.0.49:70000", "127.0.0.49:0",
                           ":1502", "", "[::1]:abc"}) {
    // Cleared for each name, so that the error of the previous one cannot satisfy the check.
    plat::setLastError(0);
    EXPECT_EQ(OrvanOpenCom(name, 0, 0, 0, 0), ORVAN_INVALID_HANDLE) << name;
    EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT) << name;
  }
}

TEST_F(OpenByName, BracketedIpv6AddressAndPort) {
  std::uint8_t loopback[16] = {};
  // Fifteen zero bytes and a 1 are the address ::1.
  loopback[15] = 1;
  // Nothing accepts on this socket: the system completes the connection from the listen queue,
  // which is enough for the open to succeed.
  const plat::Socket listener = plat::socketListen6(loopback, 0, 1);
  if (listener == plat::kInvalidSocket) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string name = std::string("[") + test_support::kLoopbackIpv6 +
                           "]:" + std::to_string(plat::socketLocalPort(listener));
  const ComHandle h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
  // EXPECT and not ASSERT, so that the listener is still closed after a failure.
  EXPECT_NE(h, ORVAN_INVALID_HANDLE) << plat::getLastError();
  if (h != ORVAN_INVALID_HANDLE) {
    EXPECT_EQ(OrvanCloseCom(h), 1);
  }
  plat::socketClose(listener);
  // The same port without a listener any more: refused, not an argument error.
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom(name.c_str(), 0, 0, 0, 0), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), plat::kWsaEconnrefused);
}

}  // namespace
