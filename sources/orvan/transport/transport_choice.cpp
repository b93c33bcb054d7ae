// Picking the transport of a handle for one call.
#include <new>

#include "transport/alternate_comm.h"
#include "transport/lent_channel_transport.h"
#include "transport/overlapped_table.h"
#include "transport/serial_port_transport.h"
#include "transport/tcp_exchange.h"
#include "transport/tcp_transport.h"
#include "transport/transport.h"

namespace orvan {

// Builds the transport of a call by placement new inside ChosenTransport's own room_, so choosing
// one needs no heap block. These asserts stop the build if a transport outgrows that room; raise
// kRoom together with the transport's size.
static_assert(sizeof(SerialPortTransport) <= ChosenTransport::kRoom, "room for a serial port");
static_assert(sizeof(LentChannelTransport) <= ChosenTransport::kRoom, "room for a lent channel");
static_assert(sizeof(ModbusTcpTransport) <= ChosenTransport::kRoom, "room for a TCP connection");

ChosenTransport::ChosenTransport(ComHandle handle, std::uint32_t answerWaitMs) {
  if (IsTcpHandle(handle)) {
    transport_ = new (room_) ModbusTcpTransport(SocketOfHandle(handle), answerWaitMs);
  } else if (AlternateCommApiSet set; InstalledAlternateCommApiSet(&set)) {
    transport_ =
        new (room_) LentChannelTransport(handle, set, FindOverlapped(handle), answerWaitMs);
  } else {
    transport_ = new (room_) SerialPortTransport(handle, FindOverlapped(handle), answerWaitMs);
  }
}

TransportCapabilities CapabilitiesOfHandle(ComHandle handle) {
  // The capabilities are copied into the result before the temporary ChosenTransport is destroyed
  // at the end of the statement, so no reference into it survives.
  return ChosenTransport(handle, 0)->Capabilities();
}

}  // namespace orvan
