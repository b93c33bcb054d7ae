// WinSock behind the calls of sockets.h, linked directly (programs such as the simulator; the
// library that loads WinSock at run time has its own loader).
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "internal.h"
#include "small_array.h"

namespace plat {
namespace {

// Forwards the portable socket calls to WinSock, which socketsStartup must have started. Handles
// pass through native, which turns kInvalidSocket into INVALID_SOCKET, and connectTo and
// bindAndListen build their addresses with nativeAddress. Failures come back as -1, false, zero or
// kInvalidSocket, and socketLastError reads WinSock's error for the calling thread.
SOCKET native(Socket s) {
  return s == kInvalidSocket ? INVALID_SOCKET : static_cast<SOCKET>(s);
}

// The OS's own form of the address: its size.
int nativeAddress(const detail::SocketAddress& at, sockaddr_storage* out) {
  *out = sockaddr_storage{};
  // Fields not set below, such as the IPv6 scope id, stay zero from the reset above. The size
  // returned is that of the family's own structure, not of the whole storage.
  if (at.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(at.port);
    std::memcpy(&a->sin6_addr, at.address, 16);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(at.port);
  std::memcpy(&a->sin_addr.s_addr, at.address, 4);
  return sizeof *a;
}

}  // namespace

namespace detail {

bool peerAddress(Socket s, SocketAddress* out) {
  sockaddr_storage a{};
  int size = sizeof a;
  if (::getpeername(native(s), reinterpret_cast<sockaddr*>(&a), &size) != 0) return false;
  if (a.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    out->ipv6 = true;
    std::memcpy(out->address, &in->sin6_addr, 16);
    out->port = ntohs(in->sin6_port);
    return true;
  }
  if (a.ss_family != AF_INET) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
  out->ipv6 = false;
  std::memcpy(out->address, &in->sin_addr, 4);
  out->port = ntohs(in->sin_port);
  return true;
}

int connectTo(Socket s, const SocketAddress& to) {
  sockaddr_storage a;
  const int size = nativeAddress(to, &a);
  return ::connect(native(s), reinterpret_cast<sockaddr*>(&a), size) == 0 ? 0 : -1;
}

// No SO_REUSEADDR: on Windows it would let another socket take the port over.
bool bindAndListen(Socket s, const SocketAddress& at, int backlog) {
  sockaddr_storage a;
  const int size = nativeAddress(at, &a);
  // listen runs only after a successful bind. On failure the socket stays open and remains the
  // caller's to close.
  return ::bind(native(s), reinterpret_cast<sockaddr*>(&a), size) == 0 &&
         ::listen(native(s), backlog) == 0;
}

void setSocketLastError(std::uint32_t error) {
  WSASetLastError(static_cast<int>(error));
}

bool lookUpIpv4(const char* name, std::uint32_t* addressNetOrder) {
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid. The first address
  // found is the one used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *addressNetOrder = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

bool ipv6FromText(const char* text, std::uint8_t address[16]) {
  IN6_ADDR a{};
  // inet_pton gives 1 only for valid text; parsing into a local leaves the caller's array
  // unchanged otherwise.
  if (::inet_pton(AF_INET6, text, &a) != 1) return false;
  std::memcpy(address, &a, 16);
  return true;
}

}  // namespace detail

bool socketsStartup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

std::uint32_t socketLastError() {
  return static_cast<std::uint32_t>(WSAGetLastError());
}

Socket socketTcp() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

int socketClose(Socket s) {
  return ::closesocket(native(s)) == 0 ? 0 : -1;
}

int socketSend(Socket s, const void* bytes, int size) {
  // The count sent can be smaller than size, so callers must be ready to send the rest.
  int n = ::send(native(s), static_cast<const char*>(bytes), size, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int socketRecv(Socket s, void* bytes, int size) {
  // Zero means the peer closed its sending side, which is different from the -1 of an error.
  int n = ::recv(native(s), static_cast<char*>(bytes), size, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

Socket socketTcp6() {
  SOCKET s = ::socket(AF_INET6, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

Socket socketAccept(Socket listener) {
  SOCKET s = ::accept(native(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

std::uint16_t socketLocalPort(Socket s) {
  sockaddr_storage a{};
  int size = sizeof a;
  // Tells which port the system picked after a bind to port 0.
  if (::getsockname(native(s), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  // sin_port and sin6_port lie at the same place.
  return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
}

bool socketNoDelay(Socket s) {
  BOOL on = TRUE;
  return ::setsockopt(native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

int socketsWaitReadable(const Socket* sockets, bool* ready, std::size_t count,
                        std::uint32_t timeoutMs) {
  // A few sockets wait from the stack: no allocation per wait.
  detail::SmallArray<WSAPOLLFD, 8> fds(count);
  for (std::size_t i = 0; i < count; ++i) fds[i] = WSAPOLLFD{native(sockets[i]), POLLRDNORM, 0};
  // Timeouts above 0x7FFFFFFF do not fit INT and become -1, an endless wait; 5000 stays 5000.
  int r = ::WSAPoll(fds.data(), static_cast<ULONG>(count),
                    timeoutMs > 0x7FFFFFFF ? -1 : static_cast<INT>(timeoutMs));
  if (r == SOCKET_ERROR) return -1;
  // Any returned event counts, including hang-up and error, so the caller's next read finds out
  // about them.
  for (std::size_t i = 0; i < count; ++i) ready[i] = fds[i].revents != 0;
  return r;
}

}  // namespace plat
