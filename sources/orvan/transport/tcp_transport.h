// The Modbus/TCP transport: connections (port 502 unless the name gives one) and the table that
// turns their sockets into ComHandle values (the slot number added to kTcpHandleBase).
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
// The socket in the handle's slot, or 0xFFFFFFFF when the handle is not a TCP handle.
std::uint32_t SocketOfHandle(ComHandle handle);

// Connects to server: HOST, HOST:PORT, [IPV6] or [IPV6]:PORT (see server_address.h), defaultPort
// when it names none; ORVAN_E_INVALID_ARGUMENT for a name that cannot be split. The ComHandle of
// the connection, or ORVAN_INVALID_HANDLE on failure; when every slot is taken, with the last
// error WSAEMFILE (plat::kWsaEmfile) and no socket opened.
ComHandle TcpConnect(const char* server, std::uint16_t defaultPort);
// Closes a TCP handle (IsTcpHandle true): 1, or 0 when the socket cannot be closed.
OrvanBool TcpClose(ComHandle handle);

// The number of open connections and the highest slot in use (-1: none), for tests.
int OpenTcpConnections();
int HighestSocketSlotInUse();

}  // namespace orvan
