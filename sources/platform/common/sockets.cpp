// The calls of sockets.h that need no OS call of their own: they build on the OS parts
// (internal.h).
#include "platform/sockets.h"

#include <cstdio>
#include <cstring>

#include "internal.h"

namespace plat {
namespace {

detail::SocketAddress ipv4(std::uint32_t addressNetOrder, std::uint16_t port) {
  detail::SocketAddress a;
  std::memcpy(a.address, &addressNetOrder, 4);
  a.port = port;
  return a;
}

detail::SocketAddress ipv6(const std::uint8_t address[16], std::uint16_t port) {
  detail::SocketAddress a;
  a.ipv6 = true;
  std::memcpy(a.address, address, 16);
  a.port = port;
  return a;
}

// s (when it is a socket) made a listener; closed again, keeping the error, when that fails.
Socket listening(Socket s, const detail::SocketAddress& at, int backlog) {
  if (s == kInvalidSocket || detail::bindAndListen(s, at, backlog)) return s;
  const std::uint32_t error = socketLastError();
  socketClose(s);
  detail::setSocketLastError(error);
  return kInvalidSocket;
}

}  // namespace

int socketConnect(Socket s, std::uint32_t addressNetOrder, std::uint16_t port) {
  return detail::connectTo(s, ipv4(addressNetOrder, port));
}

int socketConnect6(Socket s, const std::uint8_t address[16], std::uint16_t port) {
  return detail::connectTo(s, ipv6(address, port));
}

Socket socketListen(std::uint32_t addressNetOrder, std::uint16_t port, int backlog) {
  return listening(socketTcp(), ipv4(addressNetOrder, port), backlog);
}

Socket socketListen6(const std::uint8_t address[16], std::uint16_t port, int backlog) {
  return listening(socketTcp6(), ipv6(address, port), backlog);
}

std::string socketPeerName(Socket s) {
  detail::SocketAddress peer;
  if (!detail::peerAddress(s, &peer)) return std::string();
  char text[64];
  if (!peer.ipv6) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", peer.address[0], peer.address[1],
                  peer.address[2], peer.address[3], peer.port);
    return text;
  }
  std::string out = "[";
  for (int i = 0; i < 16; i += 2) {
    std::snprintf(text, sizeof text, "%s%x", i == 0 ? "" : ":",
                  static_cast<unsigned>(peer.address[i] << 8 | peer.address[i + 1]));
    out += text;
  }
  return out + "]:" + std::to_string(peer.port);
}

bool parseIpv6Address(const char* text, std::uint8_t address[16]) {
  return text != nullptr && detail::ipv6FromText(text, address);
}

bool resolveHostName(const char* name, std::uint32_t* addressNetOrder) {
  if (name == nullptr || !detail::lookUpIpv4(name, addressNetOrder)) {
    detail::setSocketLastError(kWsaHostNotFound);
    return false;
  }
  return true;
}

// Network byte order puts the most significant byte first, whatever the machine's own order.
std::uint32_t hostToNetwork32(std::uint32_t v) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::uint32_t out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

std::uint16_t hostToNetwork16(std::uint16_t v) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::uint16_t out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

}  // namespace plat
