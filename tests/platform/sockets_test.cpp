// The sockets seam on the loopback interface: listeners, connections, their errors, byte order.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using plat::Socket;

const std::uint32_t kLoopback = plat::hostToNetwork32(0x7F000001);

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::socketsStartup()); }
  void TearDown() override {
    for (Socket s : open_) plat::socketClose(s);
  }
  Socket keep(Socket s) {
    // An invalid socket is returned but not stored, so a call that is expected to fail can be
    // wrapped too.
    if (s != plat::kInvalidSocket) open_.push_back(s);
    return s;
  }
  // A listener on a free loopback port.
  Socket listener(std::uint16_t* port) {
    Socket l = keep(plat::socketListen(kLoopback, 0, 4));
    *port = l == plat::kInvalidSocket ? 0 : plat::socketLocalPort(l);
    return l;
  }
  // Waits (a few seconds at most, though the bytes are normally there already) until s can be
  // read.
  static bool readable(Socket s) {
    bool ready = false;
    return plat::socketsWaitReadable(&s, &ready, 1, 5000) == 1 && ready;
  }

 private:
  std::vector<Socket> open_;
};

TEST(SocketByteOrder, PutsTheMostSignificantByteFirst) {
  const std::uint32_t v32 = plat::hostToNetwork32(0x01020304);
  const std::uint16_t v16 = plat::hostToNetwork16(0x0506);
  unsigned char bytes[6];
  // Copying the raw memory makes the check independent of the host's own byte order.
  std::memcpy(bytes, &v32, 4);
  std::memcpy(bytes + 4, &v16, 2);
  const unsigned char expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(bytes, expected, 6));
}

TEST_F(Sockets, ConnectionThroughALoopbackListenerCarriesBytes) {
  std::uint16_t port = 0;
  Socket l = listener(&port);
  ASSERT_NE(plat::kInvalidSocket, l);
  ASSERT_NE(0, port);
  Socket c = keep(plat::socketTcp());
  // One thread can play both ends: the system completes the handshake for a listening socket and
  // queues the connection until it is accepted.
  ASSERT_EQ(0, plat::socketConnect(c, kLoopback, port)) << plat::socketLastError();
  ASSERT_TRUE(readable(l));
  Socket a = keep(plat::socketAccept(l));
  ASSERT_NE(plat::kInvalidSocket, a);
  ASSERT_EQ(3, plat::socketSend(c, "abc", 3));
  ASSERT_TRUE(readable(a));
  // Zero-filled and longer than the message, so a terminator follows the three received bytes for
  // the string comparison.
  char got[8] = {};
  EXPECT_EQ(3, plat::socketRecv(a, got, sizeof got));
  EXPECT_STREQ("abc", got);
}

TEST_F(Sockets, ListenerOnATakenPortFailsWithAddressInUse) {
  std::uint16_t port = 0;
  ASSERT_NE(plat::kInvalidSocket, listener(&port));
  EXPECT_EQ(plat::kInvalidSocket, keep(plat::socketListen(kLoopback, port, 4)));
  EXPECT_EQ(plat::kWsaEaddrinuse, plat::socketLastError());
}

TEST_F(Sockets, ConnectionToAClosedPortIsRefused) {
  std::uint16_t port = 0;
  // Not given to keep(), because the case closes it itself and TearDown would close it again.
  // Listening first yields a port number that was free a moment ago.
  Socket l = plat::socketListen(kLoopback, 0, 4);
  ASSERT_NE(plat::kInvalidSocket, l);
  port = plat::socketLocalPort(l);
  plat::socketClose(l);
  Socket c = keep(plat::socketTcp());
  EXPECT_EQ(-1, plat::socketConnect(c, kLoopback, port));
  EXPECT_EQ(plat::kWsaEconnrefused, plat::socketLastError());
}

TEST(SocketNames, ResolveNumericAddressesAndReportUnknownNames) {
  std::uint32_t address = 0;
  ASSERT_TRUE(plat::resolveHostName("127.0.0.1", &address));
  EXPECT_EQ(kLoopback, address);
  EXPECT_FALSE(plat::resolveHostName(nullptr, &address));
  EXPECT_EQ(plat::kWsaHostNotFound, plat::socketLastError());
}

TEST(SocketNames, ParseIpv6LiteralsOnly) {
  std::uint8_t address[16] = {};
  ASSERT_TRUE(plat::parseIpv6Address("::1", address));
  const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(loopback, address, 16));
  // Dotted IPv4 text is refused, not turned into a mapped IPv6 address.
  EXPECT_FALSE(plat::parseIpv6Address("127.0.0.1", address));
  EXPECT_FALSE(plat::parseIpv6Address("not an address", address));
  EXPECT_FALSE(plat::parseIpv6Address(nullptr, address));
}

}  // namespace
