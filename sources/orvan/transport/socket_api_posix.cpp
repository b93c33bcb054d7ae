// The socket calls on platforms without WinSock: the platform's BSD sockets, nothing to load.
#include "platform/sockets.h"
#include "transport/socket_api.h"

namespace orvan {
namespace ws {

// Maps the transport's socket calls onto the platform's sockets, mostly one to one. No library is
// loaded, so the load step always succeeds and the release step does nothing.
bool LoadSocketLibrary() {
  return true;
}
bool IsWinSock2() {
  return false;
}
void ReleaseSocketLibrary() {}

int WSAStartup(std::uint16_t) {
  return plat::socketsStartup() ? 0 : kSocketError;
}
int WSAGetLastError() {
  return static_cast<int>(plat::socketLastError());
}
std::uint32_t socket_tcp() {
  return plat::socketTcp();
}
int closesocket(std::uint32_t s) {
  return plat::socketClose(s);
}
int connect(std::uint32_t s, std::uint16_t portNetOrder, std::uint32_t addressNetOrder) {
  // The port arrives in network order and socketConnect takes it in host order. Swapping two bytes
  // is its own inverse, so hostToNetwork16 also converts back: on a little-endian machine 502
  // (0x01F6) arrives as 0xF601 and becomes 0x01F6 again.
  return plat::socketConnect(s, addressNetOrder, plat::hostToNetwork16(portNetOrder));
}
std::uint32_t socket_tcp6() {
  return plat::socketTcp6();
}
int connect6(std::uint32_t s, std::uint16_t portNetOrder, const std::uint8_t address[16]) {
  return plat::socketConnect6(s, address, plat::hostToNetwork16(portNetOrder));
}
bool inet_pton6(const char* text, std::uint8_t address[16]) {
  return plat::parseIpv6Address(text, address);
}
std::uint32_t htonl(std::uint32_t v) {
  return plat::hostToNetwork32(v);
}
std::uint16_t htons(std::uint16_t v) {
  return plat::hostToNetwork16(v);
}
int recv(std::uint32_t s, void* buffer, int size) {
  return plat::socketRecv(s, buffer, size);
}
int send(std::uint32_t s, const void* bytes, int size) {
  return plat::socketSend(s, bytes, size);
}
bool gethostbyname(const char* name, std::uint32_t* addressNetOrder) {
  return plat::resolveHostName(name, addressNetOrder);
}
int select_readable(std::uint32_t s, std::uint32_t milliseconds) {
  bool ready = false;
  // With a single socket in the list the return value already tells the outcome, so ready is only
  // there to satisfy the call.
  return plat::socketsWaitReadable(&s, &ready, 1, milliseconds);
}

}  // namespace ws
}  // namespace orvan
