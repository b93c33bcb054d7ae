// BSD sockets behind the WinSock-shaped calls of sockets.h. Errors are left in the thread's
// last-error value as WinSock numbers, so socketLastError() is getLastError() as on Windows.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/last_error.h"

namespace plat {
namespace {

std::uint32_t wsaFromErrno(int error) {
  switch (error) {
    case EINTR:
      return kWsaEintr;
    case EBADF:
    case ENOTSOCK:
      return kWsaEbadf;
    case EINVAL:
      return kWsaEinval;
    case EMFILE:
    case ENFILE:
      return kWsaEmfile;
    case EAGAIN:
    case EINPROGRESS:
      return kWsaEwouldblock;
    case EMSGSIZE:
      return kWsaEmsgsize;
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
      return kWsaEaddrnotavail;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENETUNREACH:
      return kWsaEnetunreach;
    case ECONNABORTED:
      return kWsaEconnaborted;
    case ECONNRESET:
    case EPIPE:
      return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case ENOTCONN:
      return kWsaEnotconn;
    case ESHUTDOWN:
      return kWsaEshutdown;
    case ETIMEDOUT:
      return kWsaEtimedout;
    case ECONNREFUSED:
      return kWsaEconnrefused;
    case EHOSTUNREACH:
      return kWsaEhostunreach;
    default:
      return kWsaEinval;
  }
}

int failed() {
  setLastError(wsaFromErrno(errno));
  return -1;
}

int fdOf(Socket s) {
  return static_cast<int>(s);
}

sockaddr_in ipv4(std::uint32_t addressNetOrder, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = addressNetOrder;
  return a;
}

sockaddr_in6 ipv6(const std::uint8_t address[16], std::uint16_t port) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  std::memcpy(&a.sin6_addr, address, 16);
  return a;
}

}  // namespace

bool socketsStartup() {
  return true;
}

std::uint32_t socketLastError() {
  return getLastError();
}

Socket socketTcp() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failed();
    return kInvalidSocket;
  }
  return static_cast<Socket>(fd);
}

int socketClose(Socket s) {
  if (s == kInvalidSocket || ::close(fdOf(s)) != 0) {
    if (s == kInvalidSocket) errno = EBADF;
    return failed();
  }
  return 0;
}

int socketConnect(Socket s, std::uint32_t addressNetOrder, std::uint16_t port) {
  sockaddr_in a = ipv4(addressNetOrder, port);
  for (;;) {
    if (::connect(fdOf(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno != EINTR) return failed();
  }
}

int socketSend(Socket s, const void* bytes, int size) {
  for (;;) {
    ssize_t n = ::send(fdOf(s), bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return failed();
  }
}

int socketRecv(Socket s, void* bytes, int size) {
  for (;;) {
    ssize_t n = ::recv(fdOf(s), bytes, static_cast<std::size_t>(size), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return failed();
  }
}

Socket socketTcp6() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failed();
    return kInvalidSocket;
  }
  return static_cast<Socket>(fd);
}

int socketConnect6(Socket s, const std::uint8_t address[16], std::uint16_t port) {
  sockaddr_in6 a = ipv6(address, port);
  for (;;) {
    if (::connect(fdOf(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno != EINTR) return failed();
  }
}

bool parseIpv6Address(const char* text, std::uint8_t address[16]) {
  in6_addr a{};
  if (text == nullptr || ::inet_pton(AF_INET6, text, &a) != 1) return false;
  std::memcpy(address, &a, 16);
  return true;
}

Socket socketListen6(const std::uint8_t address[16], std::uint16_t port, int backlog) {
  Socket s = socketTcp6();
  if (s == kInvalidSocket) return s;
  int on = 1;
  ::setsockopt(fdOf(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 a = ipv6(address, port);
  if (::bind(fdOf(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fdOf(s), backlog) != 0) {
    failed();
    int saved = static_cast<int>(getLastError());
    ::close(fdOf(s));
    setLastError(static_cast<std::uint32_t>(saved));
    return kInvalidSocket;
  }
  return s;
}

bool resolveHostName(const char* name, std::uint32_t* addressNetOrder) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name == nullptr || ::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    setLastError(kWsaHostNotFound);
    return false;
  }
  *addressNetOrder = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

std::uint32_t hostToNetwork32(std::uint32_t v) {
  return htonl(v);
}
std::uint16_t hostToNetwork16(std::uint16_t v) {
  return htons(v);
}

Socket socketListen(std::uint32_t addressNetOrder, std::uint16_t port, int backlog) {
  Socket s = socketTcp();
  if (s == kInvalidSocket) return s;
  int on = 1;
  ::setsockopt(fdOf(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = ipv4(addressNetOrder, port);
  if (::bind(fdOf(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fdOf(s), backlog) != 0) {
    failed();
    int saved = static_cast<int>(getLastError());
    ::close(fdOf(s));
    setLastError(static_cast<std::uint32_t>(saved));
    return kInvalidSocket;
  }
  return s;
}

Socket socketAccept(Socket listener) {
  for (;;) {
    int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return static_cast<Socket>(fd);
    if (errno != EINTR) {
      failed();
      return kInvalidSocket;
    }
  }
}

std::uint16_t socketLocalPort(Socket s) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (::getsockname(fdOf(s), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  // sin_port and sin6_port lie at the same place.
  return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
}

bool socketNoDelay(Socket s) {
  int on = 1;
  return ::setsockopt(fdOf(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

int socketsWaitReadable(const Socket* sockets, bool* ready, std::size_t count,
                        std::uint32_t timeoutMs) {
  // A few sockets (one, for a request's answer) wait from the stack: no allocation per wait.
  constexpr std::size_t kOnStack = 8;
  pollfd local[kOnStack];
  std::vector<pollfd> many;
  pollfd* fds = local;
  if (count > kOnStack) {
    many.resize(count);
    fds = many.data();
  }
  for (std::size_t i = 0; i < count; ++i) fds[i] = pollfd{fdOf(sockets[i]), POLLIN, 0};
  int r;
  do {
    r = ::poll(fds, static_cast<nfds_t>(count),
               static_cast<int>(timeoutMs > 0x7FFFFFFF ? -1 : static_cast<int>(timeoutMs)));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  for (std::size_t i = 0; i < count; ++i) ready[i] = fds[i].revents != 0;
  return r;
}

}  // namespace plat
