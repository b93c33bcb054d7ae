// The simulator's Modbus/TCP front end on loopback: clients side by side, stop and start again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loopback.h"
#include "platform/sockets.h"
#include "rtu_sim/front_ends.h"

namespace rtusim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The limit applies to each wait for more bytes, not to a whole answer: receive() starts it afresh
// after every piece.
constexpr std::uint32_t kAnswerWaitMs = 5000;

// Read of registers 100 and 101 of unit 1 with the given transaction identifier.
Bytes readRequest(std::uint8_t transaction) {
  // The length field is 6: unit, function, two address bytes and two count bytes follow it. The
  // whole request is 12 bytes.
  return Bytes{0, transaction, 0, 0, 0, 6, 1, 0x03, 0x00, 100, 0x00, 2};
}

Bytes readAnswer(std::uint8_t transaction) {
  // Here 7 bytes follow the length field, so an answer is 6 + 7 = 13 bytes, the count the tests
  // wait for.
  return Bytes{0, transaction, 0, 0, 0, 7, 1, 0x03, 4, 0x11, 0x00, 0x11, 0x01};
}

class TcpFrontEndTest : public ::testing::Test {
 protected:
  // Port 0 leaves the choice of a free port to the system, so connect() asks the server for the
  // actual one. Start the server before connecting.
  TcpFrontEndTest() : server(model, "127.0.0.1", 0) {
    Station& s = model.addStation(1);
    s.registers[100] = 0x1100;
    s.registers[101] = 0x1101;
  }
  ~TcpFrontEndTest() override {
    for (plat::Socket s : sockets) plat::socketClose(s);
  }

  // Each socket is recorded for the destructor to close, so tests must not close it themselves.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  plat::Socket connect() {
    std::uint32_t address = 0;
    EXPECT_TRUE(plat::resolveHostName("127.0.0.1", &address));
    plat::Socket s = plat::socketTcp();
    EXPECT_NE(s, plat::kInvalidSocket);
    EXPECT_EQ(plat::socketConnect(s, address, server.port()), 0);
    sockets.push_back(s);
    return s;
  }

  static void send(plat::Socket s, const Bytes& bytes) {
    ASSERT_EQ(plat::socketSend(s, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  // The bytes that arrive until `count` are there, the connection closes or the wait runs out.
  static Bytes receive(plat::Socket s, std::size_t count) {
    Bytes out;
    while (out.size() < count) {
      bool ready = false;
      if (plat::socketsWaitReadable(&s, &ready, 1, kAnswerWaitMs) <= 0 || !ready) break;
      std::uint8_t buffer[64];
      int got = plat::socketRecv(s, buffer, sizeof buffer);
      if (got <= 0) break;
      // A piece may carry the total past `count`. Surplus bytes are kept, so comparing with the
      // expected answer exposes them.
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  RtuModel model;
  TcpFrontEnd server;
  std::vector<plat::Socket> sockets;
};

// A port already taken is told in the system's words, with the address.
TEST_F(TcpFrontEndTest, APortInUseIsToldInWords) {
  ASSERT_TRUE(server.start()) << server.error();
  TcpFrontEnd second(model, "127.0.0.1", server.port());
  EXPECT_FALSE(second.start());
  const std::string where = "listening on 127.0.0.1:" + std::to_string(server.port()) + " failed: ";
#if defined(_WIN32)
  EXPECT_EQ(second.error().rfind(where, 0), 0u) << second.error();
#else
  EXPECT_EQ(second.error(), where + "Address already in use");
#endif
}

TEST_F(TcpFrontEndTest, AClientWithAPartialRequestDoesNotHoldAnother) {
  ASSERT_TRUE(server.start()) << server.error();
  plat::Socket slow = connect();
  plat::Socket quick = connect();
  const Bytes first = readRequest(1);
  // Five of the 12 bytes end inside the length field, so the server cannot yet know how long this
  // request is.
  send(slow, Bytes(first.begin(), first.begin() + 5));
  send(quick, readRequest(2));
  EXPECT_EQ(receive(quick, 13), readAnswer(2));
  send(slow, Bytes(first.begin() + 5, first.end()));
  EXPECT_EQ(receive(slow, 13), readAnswer(1));
  EXPECT_EQ(server.connections(), 2u);
  server.stop();
}

TEST_F(TcpFrontEndTest, StopKeepsAnIdleConnectionAndStartServesItAgain) {
  ASSERT_TRUE(server.start()) << server.error();
  plat::Socket s = connect();
  send(s, readRequest(3));
  ASSERT_EQ(receive(s, 13), readAnswer(3));
  // The client sends nothing more: stop() must not wait for it.
  server.stop();
  EXPECT_EQ(server.connections(), 1u);
  // Sent while the server is stopped; the request has to wait on the connection until start()
  // serves it.
  send(s, readRequest(4));
  ASSERT_TRUE(server.start());
  EXPECT_EQ(receive(s, 13), readAnswer(4));
  server.stop();
}

TEST_F(TcpFrontEndTest, AConnectionClosedByAFaultEndsAndTheOthersGoOn) {
  ASSERT_TRUE(server.start()) << server.error();
  plat::Socket closing = connect();
  plat::Socket other = connect();
  model.injectFault(Fault{FaultKind::kCloseConnection, 0});
  send(closing, readRequest(5));
  // Waiting for this result before `other` sends makes sure the fault is spent on the closing
  // connection.
  EXPECT_TRUE(receive(closing, 1).empty());
  send(other, readRequest(6));
  EXPECT_EQ(receive(other, 13), readAnswer(6));
  server.stop();
}

// An IPv6 address listens on IPv6: a client of the IPv6 loopback is answered, and the endpoint
// reads in brackets.
TEST(TcpFrontEndIpv6, ServesTheIpv6Loopback) {
  RtuModel model;
  model.addStation(1).registers[100] = 0x1100;
  model.withStation(1, [](Station& s) { s.registers[101] = 0x1101; });
  std::vector<std::string> clients;  // the frame log names the client of each frame
  model.setFrameLog([&clients](const std::string& frontEnd, const char*, const std::uint8_t*,
                               std::size_t) { clients.push_back(frontEnd); });
  TcpFrontEnd server(model, test_support::kLoopbackIpv6, 0);
  ASSERT_TRUE(server.start()) << server.error();
  EXPECT_EQ(server.endpoint(), "[::1]:" + std::to_string(server.port()));
  std::uint8_t address[16];
  ASSERT_TRUE(plat::parseIpv6Address(test_support::kLoopbackIpv6, address));
  plat::Socket s = plat::socketTcp6();
  ASSERT_NE(s, plat::kInvalidSocket);
  ASSERT_EQ(plat::socketConnect6(s, address, server.port()), 0);
  const Bytes request = readRequest(7);
  ASSERT_EQ(plat::socketSend(s, request.data(), static_cast<int>(request.size())),
            static_cast<int>(request.size()));
  Bytes answer;
  while (answer.size() < 13) {
    bool ready = false;
    if (plat::socketsWaitReadable(&s, &ready, 1, kAnswerWaitMs) <= 0 || !ready) break;
    std::uint8_t buffer[64];
    const int got = plat::socketRecv(s, buffer, sizeof buffer);
    if (got <= 0) break;
    answer.insert(answer.end(), buffer, buffer + got);
  }
  EXPECT_EQ(answer, readAnswer(7));
  plat::socketClose(s);
  server.stop();
  ASSERT_EQ(clients.size(), 2u);  // the request and the answer
  EXPECT_EQ(clients[0].rfind("tcp [0:0:0:0:0:0:0:1]:", 0), 0u) << clients[0];
  EXPECT_EQ(clients[0], clients[1]);
}

}  // namespace
}  // namespace rtusim
