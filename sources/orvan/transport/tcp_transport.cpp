// Connections to Modbus/TCP servers and the socket table.
#include "transport/tcp_transport.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "library/diagnostic_log.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#include "platform/ui.h"
#include "transport/server_address.h"
#include "transport/socket_api.h"

namespace orvan {
namespace {

constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
constexpr std::uint32_t kReservedSlot = 0xFFFFFFFEu;  // taken by a connection being made
const char kBadServer[] = "Fatal Error in command line : Incorrect server IP address\n";

// Opening and closing change the table under g_tableMutex, so that two threads never get the
// same slot and a close never frees a slot another thread is filling. The exchange path reads
// the table without the lock: each field is an atomic value.
struct SocketTable {
  std::atomic<std::uint32_t> slots[kSocketSlots];  // all free from ResetSocketTable on
  std::atomic<std::int32_t> highestSlotInUse{-1};
  std::atomic<std::int32_t> openConnections{0};
};

SocketTable g_sockets;
std::mutex g_tableMutex;

// The WinSock 2 start-up, due whenever a connection opens while none is open.
bool StartSockets() {
  if (!ws::IsWinSock2()) return true;
  if (ws::WSAStartup(0x0202) == 0) return true;
  char text[64];
  std::snprintf(text, sizeof text, "WSAStartup failed with error %d\n", ws::WSAGetLastError());
  plat::debugOutput(text);
  LogDiagnostic(kLogDebug, "%s", text);
  return false;
}

// A dotted IPv4 address with every field at most 255, as the run-time's scanf reads it.
bool ParseDottedAddress(const char* server, std::uint32_t* addressNetOrder) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(server, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
  // A field above 255 fails before anything is written, so ServerAddress4 goes on to look the same
  // text up as a host name.
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  *addressNetOrder = ws::htonl((a << 24) + (b << 16) + (c << 8) + d);
  return true;
}

bool ServerAddress4(const char* server, std::uint32_t* addressNetOrder) {
  if (ParseDottedAddress(server, addressNetOrder)) return true;
  if (ws::gethostbyname(server, addressNetOrder)) return true;
  plat::debugOutput(kBadServer);
  return false;
}

// Under g_tableMutex.
int FindFreeSlot() {
  for (int slot = 0; slot <= g_sockets.highestSlotInUse; ++slot) {
    if (g_sockets.slots[slot] == kFreeSlot) return slot;
  }
  return g_sockets.highestSlotInUse + 1;
}

// Under g_tableMutex: the slot is free again (the highest slot in use is lowered by one when it
// is that slot, as the table has always done).
void FreeSlot(int slot) {
  g_sockets.slots[slot] = kFreeSlot;
  if (slot == g_sockets.highestSlotInUse) --g_sockets.highestSlotInUse;
  --g_sockets.openConnections;
}

}  // namespace

void ResetSocketTable() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  for (std::atomic<std::uint32_t>& slot : g_sockets.slots) slot = kFreeSlot;
  g_sockets.highestSlotInUse = -1;
  g_sockets.openConnections = 0;
}

void ReleaseSocketLibrary() {
  ws::ReleaseSocketLibrary();
}

bool IsTcpHandle(ComHandle handle) {
  if (g_sockets.highestSlotInUse < 0) return false;
  return handle >= kTcpHandleBase &&
         handle <= kTcpHandleBase + static_cast<std::uint32_t>(g_sockets.highestSlotInUse);
}

std::uint32_t SocketOfHandle(ComHandle handle) {
  if (!IsTcpHandle(handle)) return kFreeSlot;
  const std::uint32_t s = g_sockets.slots[handle - kTcpHandleBase];
  return s == kReservedSlot ? kFreeSlot : s;
}

namespace {

// A connected socket to the server, or kInvalidSocket with the last error set.
std::uint32_t ConnectIpv4(const ServerAddress& server) {
  std::uint32_t address = 0;
  if (!ServerAddress4(server.host.c_str(), &address)) return ws::kInvalidSocket;
  const std::uint32_t s = ws::socket_tcp();
  if (s == ws::kInvalidSocket) return s;
  if (ws::connect(s, ws::htons(server.port), address) < 0) {
    // The error is read before closesocket, which may replace it, and set again afterwards for the
    // caller.
    const int error = ws::WSAGetLastError();
    ws::closesocket(s);
    plat::setLastError(static_cast<std::uint32_t>(error));
    return ws::kInvalidSocket;
  }
  return s;
}

std::uint32_t ConnectIpv6(const ServerAddress& server) {
  std::uint8_t address[16];
  if (!ws::inet_pton6(server.host.c_str(), address)) {
    plat::debugOutput(kBadServer);
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return ws::kInvalidSocket;
  }
  const std::uint32_t s = ws::socket_tcp6();
  if (s == ws::kInvalidSocket) return s;
  if (ws::connect6(s, ws::htons(server.port), address) < 0) {
    const int error = ws::WSAGetLastError();
    ws::closesocket(s);
    plat::setLastError(static_cast<std::uint32_t>(error));
    return ws::kInvalidSocket;
  }
  return s;
}

}  // namespace

namespace {

// Takes a slot for a connection about to be made (the socket library started for the first
// one): its number, or -1 with the last error set.
int ReserveSlot() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  if (g_sockets.openConnections >= kSocketSlots) {
    plat::setLastError(plat::kWsaEmfile);
    return -1;
  }
  if (g_sockets.openConnections == 0 && (!ws::LoadSocketLibrary() || !StartSockets())) {
    return -1;
  }
  const int slot = FindFreeSlot();
  g_sockets.slots[slot] = kReservedSlot;
  if (slot >= g_sockets.highestSlotInUse) g_sockets.highestSlotInUse = slot;
  ++g_sockets.openConnections;
  return slot;
}

}  // namespace

ComHandle TcpConnect(const char* server, std::uint16_t defaultPort) {
  if (g_sockets.openConnections >= kSocketSlots) {
    plat::setLastError(plat::kWsaEmfile);
    return ORVAN_INVALID_HANDLE;
  }
  ServerAddress parsed;
  if (server == nullptr || !ParseServerAddress(server, defaultPort, &parsed)) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return ORVAN_INVALID_HANDLE;
  }
  // The connection is made outside the lock (it may take long); its slot is held meanwhile.
  const int slot = ReserveSlot();
  if (slot < 0) return ORVAN_INVALID_HANDLE;
  const std::uint32_t s = parsed.ipv6 ? ConnectIpv6(parsed) : ConnectIpv4(parsed);
  std::lock_guard<std::mutex> lock(g_tableMutex);
  if (s == ws::kInvalidSocket) {
    FreeSlot(slot);
    return ORVAN_INVALID_HANDLE;
  }
  g_sockets.slots[slot] = s;
  return kTcpHandleBase + static_cast<std::uint32_t>(slot);
}

OrvanBool TcpClose(ComHandle handle) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  if (!IsTcpHandle(handle)) return 0;
  const int slot = static_cast<int>(handle - kTcpHandleBase);
  const std::uint32_t s = g_sockets.slots[slot];
  if (s == kFreeSlot || s == kReservedSlot) {
    plat::setLastError(plat::kErrorInvalidHandle);
    return 0;
  }
  if (ws::closesocket(s) == ws::kSocketError) return 0;
  FreeSlot(slot);
  return 1;
}

int OpenTcpConnections() {
  return g_sockets.openConnections;
}
int HighestSocketSlotInUse() {
  return g_sockets.highestSlotInUse;
}

}  // namespace orvan
