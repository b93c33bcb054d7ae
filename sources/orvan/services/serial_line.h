// The line settings of a ComHandle's serial port, for the services that move an RTU's line
// (program start at other settings, slave detection). A TCP handle or a lent channel has no line
// of its own that the library could set: these services leave it alone.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "platform/serial.h"

namespace orvan {

// True, with the port's state in *dcb, when the handle's transport has a serial line of its own
// (TransportCapabilities::serialLine: not a TCP handle, no lent channel installed) whose state
// can be read.
bool ReadSerialLine(ComHandle handle, plat::Dcb* dcb);

// Sets the port's baud rate and parity (none or even), its parity check on exactly for a parity
// other than none; every other field keeps the port's current value. The last error is kept.
bool SetSerialLine(ComHandle handle, std::uint32_t baudRate, std::uint8_t parity);

// Puts back the baud rate, parity, parity check, byte size and stop bits of saved. The last error
// is kept.
bool RestoreSerialLine(ComHandle handle, const plat::Dcb& saved);

}  // namespace orvan
