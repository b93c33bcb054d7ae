// Opening and closing ports, and their read time-out.
#include "transport/ports.h"

#include <cstring>
#include <string>

#include "orvan.h"
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/serial.h"
#include "transport/alternate_comm.h"
#include "transport/overlapped_table.h"
#include "transport/tcp_transport.h"

namespace orvan {
namespace {

// A parity argument above 32 is a letter of "NnOoEeMmSs": half its position is the parity code.
// A letter not in the list, and any value of 32 or less, is the code itself.
std::int32_t ParityCode(std::int32_t parity) {
  static const char kLetters[] = "NnOoEeMmSs";
  if (parity <= 32) return parity;
  for (std::size_t i = 0; i + 1 < sizeof kLetters; ++i) {
    if (parity == kLetters[i]) return static_cast<std::int32_t>(i / 2);
  }
  return parity;
}

// The line settings the library gives a port; every other field keeps the port's value.
void ApplyLineSettings(plat::Dcb* dcb, std::uint32_t baudRate, std::int32_t parityCode,
                       std::uint32_t dataBits, std::int32_t stopBits) {
  dcb->dcbLength = 28;
  dcb->baudRate = baudRate;
  dcb->byteSize = static_cast<std::uint8_t>(dataBits & 0xFFu);
  dcb->parity = static_cast<std::uint8_t>(parityCode & 0xFF);
  dcb->stopBits = stopBits == 1 ? plat::kOneStopBit : plat::kTwoStopBits;
  dcb->fBinary = true;
  dcb->fParity = parityCode != 0;
  dcb->fOutxCtsFlow = false;
  dcb->fOutxDsrFlow = false;
  dcb->fDtrControl = plat::kDtrEnable;
  dcb->fDsrSensitivity = false;
  dcb->fTXContinueOnXoff = true;
  dcb->fOutX = false;
  dcb->fInX = false;
  dcb->fErrorChar = false;
  dcb->fNull = false;
  dcb->fRtsControl = plat::kRtsEnable;
  dcb->fAbortOnError = true;
}

ComHandle OpenSerialPort(const char* name, std::uint32_t baudRate, std::int32_t parity,
                         std::uint32_t dataBits, std::int32_t stopBits) {
  const plat::Handle port = plat::openSerial(name, false);
  if (port == plat::kInvalidHandle) return ORVAN_INVALID_HANDLE;
  plat::Dcb dcb;
  plat::getCommState(port, &dcb);  // its result is not examined: the settings below decide
  ApplyLineSettings(&dcb, baudRate, ParityCode(parity), dataBits, stopBits);
  if (!plat::setCommState(port, dcb)) {
    const std::uint32_t reason = plat::getLastError();
    plat::closeHandle(port);
    plat::setLastError(reason);
    return ORVAN_INVALID_HANDLE;
  }
  return port;
}

// Longest ANSI port name OrvanOpenComW accepts, terminator included.
constexpr std::size_t kWideNameBuffer = 256;

}  // namespace
}  // namespace orvan

namespace orvan {

Status SetReadTimeout(ComHandle handle, std::uint32_t milliseconds) {
  if (AlternateCommApiSetInstalled()) return ORVAN_E_ILLEGAL_FUNCTION;
  plat::CommTimeouts timeouts;
  if (!plat::getCommTimeouts(handle, &timeouts)) return SystemStatus();
  timeouts.readIntervalTimeout = milliseconds;
  timeouts.readTotalTimeoutMultiplier = 0;
  timeouts.readTotalTimeoutConstant = milliseconds;
  timeouts.writeTotalTimeoutMultiplier = 0;
  timeouts.writeTotalTimeoutConstant = 0;
  return plat::setCommTimeouts(handle, timeouts) ? kOk : SystemStatus();
}

}  // namespace orvan

extern "C" {

ComHandle ORVAN_API OrvanOpenComA(const char* name, uint32_t baudRate, int32_t parity,
                                  uint32_t dataBits, int32_t stopBits) {
  if (orvan::AlternateCommApiSetInstalled()) {
    plat::setLastError(ORVAN_E_ILLEGAL_FUNCTION);
    return ORVAN_INVALID_HANDLE;
  }
  if (name == nullptr) {
    plat::setLastError(plat::kErrorInvalidParameter);
    return ORVAN_INVALID_HANDLE;
  }
  if (baudRate == 0) return orvan::TcpConnect(name, orvan::kModbusTcpPort);
  return orvan::OpenSerialPort(name, baudRate, parity, dataBits, stopBits);
}

#if defined(_WIN32)
ComHandle ORVAN_API OrvanOpenCom(const char* name, uint32_t baudRate, int32_t parity,
                                 uint32_t dataBits, int32_t stopBits) {
  return OrvanOpenComA(name, baudRate, parity, dataBits, stopBits);
}
#else
// The same function under its plain name.
ComHandle OrvanOpenCom(const char* name, uint32_t baudRate, int32_t parity, uint32_t dataBits,
                       int32_t stopBits) __attribute__((alias("OrvanOpenComA")));
#endif

ComHandle ORVAN_API OrvanOpenComW(const OrvanWChar* name, uint32_t baudRate, int32_t parity,
                                  uint32_t dataBits, int32_t stopBits) {
  if (name == nullptr) {
    plat::setLastError(plat::kErrorInvalidParameter);
    return 0;
  }
  std::u16string wide;
  for (const OrvanWChar* c = name; *c != 0; ++c) wide += static_cast<char16_t>(*c);
  std::string ansi;
  if (!plat::wideToAnsi(wide, &ansi)) {
    plat::setLastError(plat::kErrorNoUnicodeTranslation);
    return 0;
  }
  if (ansi.size() + 1 > orvan::kWideNameBuffer) {
    plat::setLastError(plat::kErrorInsufficientBuffer);
    return 0;
  }
  return OrvanOpenComA(ansi.c_str(), baudRate, parity, dataBits, stopBits);
}

OrvanBool ORVAN_API OrvanCloseCom(ComHandle handle) {
  if (orvan::IsTcpHandle(handle)) return orvan::TcpClose(handle);
  // -1 is no handle (on Windows it would name the current process, which CloseHandle accepts).
  if (handle == ORVAN_INVALID_HANDLE) {
    plat::setLastError(plat::kErrorInvalidHandle);
    return 0;
  }
  orvan::ForgetOverlapped(handle);
  return plat::closeHandle(handle) ? 1 : 0;
}

OrvanBool ORVAN_API OrvanSetTimeout(ComHandle handle, uint32_t milliseconds) {
  return orvan::FinishCall(orvan::SetReadTimeout(handle, milliseconds));
}

}  // extern "C"
