// Stream sockets (IPv4, and IPv6 where named so), shaped like the BSD / WinSock calls (socket,
// connect, send, recv, closesocket, gethostbyname, bind/listen/accept) plus readiness waits.
// Failures give -1 (or kInvalidSocket) and leave a WinSock error number in socketLastError() (POSIX
// maps errno onto those numbers). Windows builds link the system's WinSock directly; a library that
// must load WinSock at run time does not use this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// A socket kept in 32 bits, as the libraries store it.
using Socket = std::uint32_t;
constexpr Socket kInvalidSocket = 0xFFFFFFFFu;

// WinSock error numbers the stack reports or tests for.
enum SocketError : std::uint32_t {
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEmsgsize = 10040,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEhostunreach = 10065,
  kWsaHostNotFound = 11001,
};

// WSAStartup(2.2) on Windows (once per process is enough); nothing elsewhere.
bool socketsStartup();
// WSAGetLastError shaped: the error of the calling thread's last failed socket call.
std::uint32_t socketLastError();

// socket(AF_INET, SOCK_STREAM, 0).
Socket socketTcp();
// closesocket: 0, or -1.
int socketClose(Socket s);
// connect to an IPv4 address given in network byte order: 0, or -1.
int socketConnect(Socket s, std::uint32_t addressNetOrder, std::uint16_t port);
// send / recv without flags: the byte count, 0 for an orderly close (recv), or -1. A send to a
// closed peer fails with an error instead of ending the process.
int socketSend(Socket s, const void* bytes, int size);
int socketRecv(Socket s, void* bytes, int size);
// gethostbyname shaped: the first IPv4 address of the name, network byte order.
bool resolveHostName(const char* name, std::uint32_t* addressNetOrder);
std::uint32_t hostToNetwork32(std::uint32_t v);
std::uint16_t hostToNetwork16(std::uint16_t v);

// IPv6: socket(AF_INET6, SOCK_STREAM, 0); connect to a 16-byte address; the address of an IPv6
// literal ("::1", inet_pton shaped; false for anything else); a listener as socketListen.
Socket socketTcp6();
int socketConnect6(Socket s, const std::uint8_t address[16], std::uint16_t port);
bool parseIpv6Address(const char* text, std::uint8_t address[16]);
Socket socketListen6(const std::uint8_t address[16], std::uint16_t port, int backlog);

// Server side. A listening socket bound to the address (network order) and port, with address
// reuse on (POSIX; Windows leaves it off, since there it would let another socket take the port);
// port 0 picks a free one (see socketLocalPort).
Socket socketListen(std::uint32_t addressNetOrder, std::uint16_t port, int backlog);
Socket socketAccept(Socket listener);
std::uint16_t socketLocalPort(Socket s);
// The other end of a connected socket as text: "127.0.0.1:50312", "[::1]:50312" (IPv6 in full
// groups of lower-case hexadecimal, without shortening); empty when it has none.
std::string socketPeerName(Socket s);
// Turns off send coalescing (TCP_NODELAY).
bool socketNoDelay(Socket s);

// Waits at most timeoutMs of real time until one of the sockets can be read (data, a
// connection to accept, or a close). Returns the number of ready sockets (ready[i] set for each),
// 0 on time-out, -1 on failure.
int socketsWaitReadable(const Socket* sockets, bool* ready, std::size_t count,
                        std::uint32_t timeoutMs);

}  // namespace plat
