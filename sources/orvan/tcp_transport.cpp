// The socket table. Connections over Modbus/TCP are not available in this build yet: TcpConnect
// fails with ORVAN_E_NOT_IMPLEMENTED, so no slot is ever taken and no handle is a TCP handle.
#include "tcp_transport.h"

#include "platform/last_error.h"

namespace orvan {
namespace {

constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;

struct SocketTable {
  std::uint32_t slots[kSocketSlots];
  std::int32_t highestSlotInUse;
  std::int32_t openConnections;
};

SocketTable g_sockets = {{}, -1, 0};

}  // namespace

void ResetSocketTable() {
  for (std::uint32_t& slot : g_sockets.slots) slot = kFreeSlot;
  g_sockets.highestSlotInUse = -1;
  g_sockets.openConnections = 0;
}

void ReleaseSocketLibrary() {}

bool IsTcpHandle(ComHandle handle) {
  if (g_sockets.highestSlotInUse < 0) return false;
  return handle >= kTcpHandleBase &&
         handle <= kTcpHandleBase + static_cast<std::uint32_t>(g_sockets.highestSlotInUse);
}

ComHandle TcpConnect(const char* /*server*/, std::uint16_t /*port*/) {
  plat::setLastError(ORVAN_E_NOT_IMPLEMENTED);
  return ORVAN_INVALID_HANDLE;
}

OrvanBool TcpClose(ComHandle /*handle*/) {
  plat::setLastError(ORVAN_E_NOT_IMPLEMENTED);
  return 0;
}

}  // namespace orvan
