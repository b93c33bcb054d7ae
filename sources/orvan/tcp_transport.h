// The Modbus/TCP transport: the table that turns sockets into ComHandle values.
#pragma once

#include <cstdint>

#include "orvan.h"

namespace orvan {

constexpr std::uint32_t kTcpHandleBase = ORVAN_TCP_HANDLE_BASE;
constexpr int kSocketSlots = 1024;
constexpr std::uint16_t kModbusTcpPort = 502;

// Marks every slot free, no slot in use, no open connection (process attach).
void ResetSocketTable();
// Releases the socket library if one was loaded (process detach).
void ReleaseSocketLibrary();

// True when handle lies in [kTcpHandleBase, kTcpHandleBase + highest slot in use].
bool IsTcpHandle(ComHandle handle);

// Connects to server:port; the ComHandle of the connection, or ORVAN_INVALID_HANDLE.
ComHandle TcpConnect(const char* server, std::uint16_t port);
// Closes a TCP handle (IsTcpHandle true).
OrvanBool TcpClose(ComHandle handle);

}  // namespace orvan
