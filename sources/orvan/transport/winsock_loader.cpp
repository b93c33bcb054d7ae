// WinSock loaded at run time, so that the library also loads on machines without TCP/IP: the
// library is loaded when first needed and each function is resolved by name on its first call.
#include "transport/winsock_loader.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"
#include "platform/ui.h"
#include "transport/socket_api.h"

namespace orvan {
namespace ws {
namespace {

// Wraps the WinSock functions the transport uses, binding each one at run time. Every wrapper
// first passes its pointer in g_state.fn to Resolve, which loads a library if there is none, looks
// the name up and keeps the address for later calls. When that fails the user sees a message box
// and the wrapper returns its own failure value, so callers handle a missing function like a
// failed call. Releasing the library clears the pointers as well, and the next wrapper call starts
// over.
struct Functions {
  int(WSAAPI* WSAStartup)(WORD, LPWSADATA);
  int(WSAAPI* WSAGetLastError)();
  SOCKET(WSAAPI* socket)(int, int, int);
  int(WSAAPI* closesocket)(SOCKET);
  int(WSAAPI* connect)(SOCKET, const sockaddr*, int);
  u_long(WSAAPI* htonl)(u_long);
  u_short(WSAAPI* htons)(u_short);
  int(WSAAPI* recv)(SOCKET, char*, int, int);
  int(WSAAPI* send)(SOCKET, const char*, int, int);
  hostent*(WSAAPI* gethostbyname)(const char*);
  int(WSAAPI* select)(int, fd_set*, fd_set*, fd_set*, const timeval*);
  int(WSAAPI* inet_pton)(int, const char*, void*);
};

// A null module means that no library is loaded. The pointers in fn belong to that module and must
// be cleared when it is freed.
struct WinSockState {
  plat::Module module;
  bool loadFailed;
  bool isWinSock2;
  Functions fn;
};

WinSockState g_state = {};
const char* g_names[2] = {"WS2_32.DLL", "WSOCK32.DLL"};

// A null function name selects the message for a library that could not be loaded at all.
void ReportWinSockError(const char* function) {
  if (function == nullptr) {
    plat::messageBox("Failed to load TCP/IP DLL.\nPlease install TCP/IP on your computer.\n",
                     "Orvan Error", plat::kMbIconHand | plat::kMbOk);
    return;
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "Function '%s' not found in WinSock DLL.\nIt is recommended that you reinstall "
                "TCP/IP or contact your distributor.\n",
                function);
  plat::messageBox(text, "Orvan.dll", plat::kMbIconHand | plat::kMbOk);
}

// Resolves a function on first use; false (and the message) when it cannot be had.
template <typename F>
bool Resolve(F*& pointer, const char* name) {
  if (pointer != nullptr) return true;
  // LoadSocketLibrary shows its own message on its first failure, so none is added here.
  if (g_state.module == nullptr && !LoadSocketLibrary()) return false;
  // The pointer is a reference into g_state.fn, so a found address is kept. A null result is not
  // remembered: the next call searches and reports again.
  pointer = reinterpret_cast<F*>(plat::getProcAddress(g_state.module, name));
  if (pointer == nullptr) ReportWinSockError(name);
  return pointer != nullptr;
}

}  // namespace

// Only the pointers are stored, so both strings must outlive later loads. A library that is
// already loaded stays in use until it is released or reset.
void SetWinSockLibraryNames(const char* first, const char* second) {
  g_names[0] = first;
  g_names[1] = second;
}

// Unlike ReleaseSocketLibrary, this also forgets a failed load, so the next call tries both names
// again.
void ResetWinSockState() {
  if (g_state.module != nullptr) plat::freeLibrary(g_state.module);
  g_state = WinSockState{};
}

bool LoadSocketLibrary() {
  if (g_state.module != nullptr) return true;
  // A failed load is final until ResetWinSockState, which keeps the message box from appearing on
  // every later call.
  if (g_state.loadFailed) return false;
  g_state.module = plat::loadLibrary(g_names[0]);
  if (g_state.module != nullptr) {
    g_state.isWinSock2 = true;
    plat::debugOutput("WS2_32.DLL loaded\n");
    return true;
  }
  g_state.module = plat::loadLibrary(g_names[1]);
  g_state.isWinSock2 = false;
  if (g_state.module != nullptr) {
    plat::debugOutput("WSOCK32.DLL loaded\n");
    return true;
  }
  g_state.loadFailed = true;
  ReportWinSockError(nullptr);
  return false;
}

bool IsWinSock2() {
  return g_state.module != nullptr && g_state.isWinSock2;
}

void ReleaseSocketLibrary() {
  if (g_state.module == nullptr) return;
  plat::freeLibrary(g_state.module);
  g_state.module = nullptr;
  // Pointers into the freed module would otherwise pass Resolve's null test and be called.
  g_state.fn = Functions{};
}

int WSAStartup(std::uint16_t version) {
  if (!Resolve(g_state.fn.WSAStartup, "WSAStartup")) return kSocketError;
  WSADATA data;
  return g_state.fn.WSAStartup(version, &data);
}

int WSAGetLastError() {
  if (!Resolve(g_state.fn.WSAGetLastError, "WSAGetLastError")) return kSocketError;
  return g_state.fn.WSAGetLastError();
}

std::uint32_t socket_tcp() {
  if (!Resolve(g_state.fn.socket, "socket")) return kInvalidSocket;
  const SOCKET s = g_state.fn.socket(AF_INET, SOCK_STREAM, 0);
  // SOCKET is as wide as a pointer, so the invalid value is compared at full width before the cast
  // to 32 bits.
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<std::uint32_t>(s);
}

int closesocket(std::uint32_t s) {
  if (!Resolve(g_state.fn.closesocket, "closesocket")) return kSocketError;
  return g_state.fn.closesocket(static_cast<SOCKET>(s));
}

int connect(std::uint32_t s, std::uint16_t portNetOrder, std::uint32_t addressNetOrder) {
  if (!Resolve(g_state.fn.connect, "connect")) return kSocketError;
  sockaddr_in a;
  // Port and address arrive in network order and are stored unchanged; clearing the structure
  // first zeroes its padding field.
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = portNetOrder;
  a.sin_addr.s_addr = addressNetOrder;
  return g_state.fn.connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&a), 16);
}

std::uint32_t socket_tcp6() {
  if (!Resolve(g_state.fn.socket, "socket")) return kInvalidSocket;
  const SOCKET s = g_state.fn.socket(AF_INET6, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<std::uint32_t>(s);
}

int connect6(std::uint32_t s, std::uint16_t portNetOrder, const std::uint8_t address[16]) {
  if (!Resolve(g_state.fn.connect, "connect")) return kSocketError;
  sockaddr_in6 a;
  // The flow information and scope id stay 0, since the caller passes only the 16 address bytes.
  std::memset(&a, 0, sizeof a);
  a.sin6_family = AF_INET6;
  a.sin6_port = portNetOrder;
  std::memcpy(&a.sin6_addr, address, 16);
  return g_state.fn.connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&a),
                            static_cast<int>(sizeof a));
}

bool inet_pton6(const char* text, std::uint8_t address[16]) {
  if (!Resolve(g_state.fn.inet_pton, "inet_pton")) return false;
  // inet_pton gives 0 for malformed text and -1 for an error; both become false here, and
  // ConnectIpv6 then stops before it makes a socket.
  return g_state.fn.inet_pton(AF_INET6, text, address) == 1;
}

std::uint32_t htonl(std::uint32_t v) {
  if (!Resolve(g_state.fn.htonl, "htonl")) return 0xFFFFFFFFu;
  return g_state.fn.htonl(v);
}

std::uint16_t htons(std::uint16_t v) {
  if (!Resolve(g_state.fn.htons, "htons")) return 0xFFFF;
  return g_state.fn.htons(v);
}

int recv(std::uint32_t s, void* buffer, int size) {
  if (!Resolve(g_state.fn.recv, "recv")) return kSocketError;
  return g_state.fn.recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), size, 0);
}

int send(std::uint32_t s, const void* bytes, int size) {
  if (!Resolve(g_state.fn.send, "send")) return kSocketError;
  return g_state.fn.send(static_cast<SOCKET>(s), static_cast<const char*>(bytes), size, 0);
}

bool gethostbyname(const char* name, std::uint32_t* addressNetOrder) {
  if (!Resolve(g_state.fn.gethostbyname, "gethostbyname")) return false;
  const hostent* host = g_state.fn.gethostbyname(name);
  if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
    return false;
  }
  // The host entry belongs to WinSock and may be overwritten by a later call, so the first IPv4
  // address is copied out at once. Further addresses are not tried.
  std::memcpy(addressNetOrder, host->h_addr_list[0], 4);
  return true;
}

int select_readable(std::uint32_t s, std::uint32_t milliseconds) {
  if (!Resolve(g_state.fn.select, "select")) return kSocketError;
  fd_set readable;
  // The set is filled by hand with its single socket; WinSock goes by fd_count and ignores the
  // first argument of select.
  readable.fd_count = 1;
  readable.fd_array[0] = static_cast<SOCKET>(s);
  timeval limit;
  // 2500 ms becomes 2 s and 500000 microseconds. With 0 ms, select returns at once, which Purge
  // uses to drain a socket without waiting.
  limit.tv_sec = static_cast<long>(milliseconds / 1000);
  limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
  return g_state.fn.select(0, &readable, nullptr, nullptr, &limit);
}

}  // namespace ws
}  // namespace orvan
