// Reading and moving a serial port's line settings.
#include "services/serial_line.h"

#include "platform/last_error.h"
#include "transport/transport.h"

namespace orvan {
namespace {

// Changes the port's state with change(), keeping the thread's last error.
template <class Change>
bool ChangeLine(ComHandle handle, Change change) {
  // Taken before the port calls, which can overwrite it, and put back whether they succeed or
  // fail.
  const std::uint32_t reason = plat::getLastError();
  plat::Dcb dcb;
  bool ok = plat::getCommState(handle, &dcb);
  if (ok) {
    // The change edits the state just read, so fields it leaves alone are written back as they
    // were; after a failed read nothing is written.
    change(&dcb);
    ok = plat::setCommState(handle, dcb);
  }
  plat::setLastError(reason);
  return ok;
}

}  // namespace

bool ReadSerialLine(ComHandle handle, plat::Dcb* dcb) {
  // Returns with *dcb unwritten; DetectSlave then probes once and scans no lines.
  if (!CapabilitiesOfHandle(handle).serialLine) return false;
  const std::uint32_t reason = plat::getLastError();
  const bool ok = plat::getCommState(handle, dcb);
  plat::setLastError(reason);
  return ok;
}

bool SetSerialLine(ComHandle handle, std::uint32_t baudRate, std::uint8_t parity) {
  return ChangeLine(handle, [&](plat::Dcb* dcb) {
    dcb->baudRate = baudRate;
    dcb->parity = parity;
    dcb->fParity = parity != plat::kNoParity;
  });
}

bool RestoreSerialLine(ComHandle handle, const plat::Dcb& saved) {
  // Only these five fields come from saved; the rest of the port's state stays as it is now.
  return ChangeLine(handle, [&](plat::Dcb* dcb) {
    dcb->baudRate = saved.baudRate;
    dcb->parity = saved.parity;
    dcb->fParity = saved.fParity;
    dcb->byteSize = saved.byteSize;
    dcb->stopBits = saved.stopBits;
  });
}

}  // namespace orvan
