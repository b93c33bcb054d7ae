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

#include "internal.h"
#include "platform/last_error.h"
#include "small_array.h"

namespace plat {
namespace {

// Folds several errno values into one WinSock number where callers need no distinction: EBADF and
// ENOTSOCK both give kWsaEbadf. An errno without a case becomes kWsaEinval, so a failure still
// leaves an error number.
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
    // A send on a connection the peer has dropped may report either one, so both read as a reset.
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

// Call it straight after the failing call, since another library call in between may overwrite
// errno. The -1 lets int-returning callers pass its result straight on.
int failed() {
  setLastError(wsaFromErrno(errno));
  return -1;
}

int fdOf(Socket s) {
  return static_cast<int>(s);
}

// The OS's own form of the address: its size.
socklen_t nativeAddress(const detail::SocketAddress& at, sockaddr_storage* out) {
  *out = sockaddr_storage{};
  // The port arrives in host order and is swapped here, so 8080 (0x1F90) is stored as bytes 1F 90.
  // The address bytes are copied as they stand and must already be in network order. The returned
  // size is that of the family's own structure, not of the larger storage.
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
  socklen_t size = sizeof a;
  if (::getpeername(fdOf(s), reinterpret_cast<sockaddr*>(&a), &size) != 0) return false;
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
  const socklen_t size = nativeAddress(to, &a);
  for (;;) {
    if (::connect(fdOf(s), reinterpret_cast<sockaddr*>(&a), size) == 0) return 0;
    if (errno != EINTR) return failed();
  }
}

bool bindAndListen(Socket s, const SocketAddress& at, int backlog) {
  // Lets a restarted listener bind its port while old connections still sit in TIME_WAIT.
  int on = 1;
  ::setsockopt(fdOf(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage a;
  const socklen_t size = nativeAddress(at, &a);
  // Listening is tried only after a successful bind, so errno belongs to the step that failed. The
  // socket stays open on failure and is still the caller's to close.
  if (::bind(fdOf(s), reinterpret_cast<sockaddr*>(&a), size) == 0 &&
      ::listen(fdOf(s), backlog) == 0) {
    return true;
  }
  failed();
  return false;
}

void setSocketLastError(std::uint32_t error) {
  setLastError(error);
}

bool lookUpIpv4(const char* name, std::uint32_t* addressNetOrder) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // getaddrinfo returns its own codes, so a failed lookup leaves the last-error value as it was.
  // On success the first address is taken.
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *addressNetOrder = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

bool ipv6FromText(const char* text, std::uint8_t address[16]) {
  in6_addr a{};
  // inet_pton gives 1 only for valid text; otherwise the caller's address stays untouched.
  if (::inet_pton(AF_INET6, text, &a) != 1) return false;
  std::memcpy(address, &a, 16);
  return true;
}

}  // namespace detail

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
  // A failed close is not repeated even on EINTR: Linux has already freed the descriptor, and its
  // number may by then belong to another thread's file.
  if (s == kInvalidSocket || ::close(fdOf(s)) != 0) {
    // No system call ran, so errno is set by hand for failed() to translate into kWsaEbadf.
    if (s == kInvalidSocket) errno = EBADF;
    return failed();
  }
  return 0;
}

int socketSend(Socket s, const void* bytes, int size) {
  for (;;) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that would end the
    // process. The count returned may be less than size.
    ssize_t n = ::send(fdOf(s), bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return failed();
  }
}

int socketRecv(Socket s, void* bytes, int size) {
  for (;;) {
    ssize_t n = ::recv(fdOf(s), bytes, static_cast<std::size_t>(size), 0);
    // For a nonzero size, 0 means the peer has closed its sending side.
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

Socket socketAccept(Socket listener) {
  for (;;) {
    // Accepted sockets do not inherit close-on-exec from the listener, so it is asked for here.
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
  // Gives the port the system chose after a bind to port 0; a result of 0 means failure.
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
  detail::SmallArray<pollfd, 8> fds(count);
  for (std::size_t i = 0; i < count; ++i) fds[i] = pollfd{fdOf(sockets[i]), POLLIN, 0};
  int r;
  do {
    // Timeouts above 0x7FFFFFFF do not fit poll's int and become -1, a wait without limit; 0 only
    // checks and returns at once.
    r = ::poll(fds.data(), static_cast<nfds_t>(count),
               static_cast<int>(timeoutMs > 0x7FFFFFFF ? -1 : static_cast<int>(timeoutMs)));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  // Hang-ups and errors count as ready too, though only POLLIN was asked for, so the next receive
  // reports them. After a time-out all entries are false; after a failure the array is left
  // unwritten.
  for (std::size_t i = 0; i < count; ++i) ready[i] = fds[i].revents != 0;
  return r;
}

}  // namespace plat
