// The socket calls of the TCP transport, one wrapper per call. On Windows the WinSock library is
// loaded at run time (WS2_32.DLL, else WSOCK32.DLL) and each function is resolved by name on first
// use; a missing library or function is reported to the user and the wrapper gives -1 (0xFFFF for
// htons) without calling anything. Elsewhere the wrappers are the platform's sockets.
#pragma once

#include <cstdint>

namespace orvan {
namespace ws {

constexpr std::uint32_t kInvalidSocket = 0xFFFFFFFFu;
constexpr int kSocketError = -1;

// Makes the socket library available (loads it on Windows). False when it cannot be loaded.
bool LoadSocketLibrary();
// True when the loaded library is WinSock 2 (then WSAStartup is due before the first connection).
bool IsWinSock2();
// Frees a loaded library (process detach).
void ReleaseSocketLibrary();

int WSAStartup(std::uint16_t version);
int WSAGetLastError();
// socket(AF_INET, SOCK_STREAM, 0).
std::uint32_t socket_tcp();
int closesocket(std::uint32_t s);
// connect with family AF_INET, the port (network order) and the address (network order).
int connect(std::uint32_t s, std::uint16_t portNetOrder, std::uint32_t addressNetOrder);
// socket(AF_INET6, SOCK_STREAM, 0), and connect to a 16-byte IPv6 address.
std::uint32_t socket_tcp6();
int connect6(std::uint32_t s, std::uint16_t portNetOrder, const std::uint8_t address[16]);
// inet_pton(AF_INET6, ...): false when text is not an IPv6 address.
bool inet_pton6(const char* text, std::uint8_t address[16]);
std::uint32_t htonl(std::uint32_t v);
std::uint16_t htons(std::uint16_t v);
int recv(std::uint32_t s, void* buffer, int size);
int send(std::uint32_t s, const void* bytes, int size);
// gethostbyname: the first 4 bytes of the host entry's first address. False when unresolved.
bool gethostbyname(const char* name, std::uint32_t* addressNetOrder);
// select on one socket for reading: 1 readable (data or a close), 0 time-out, -1 error. The
// waiting time is real time; the request engine turns it into a bound on the process clock.
int select_readable(std::uint32_t s, std::uint32_t milliseconds);

}  // namespace ws
}  // namespace orvan
