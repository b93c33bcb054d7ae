// Serial ports and other byte-stream handles, shaped like the Win32 communication API
// (CreateFile, DCB, COMMTIMEOUTS, PurgeComm, ReadFile/WriteFile with optional overlapped
// completion, GetCommModemStatus, CloseHandle). Failures leave the reason in getLastError().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace plat {

// Win32 parity codes.
enum Parity : std::uint8_t {
  kNoParity = 0,
  kOddParity = 1,
  kEvenParity = 2,
  kMarkParity = 3,
  kSpaceParity = 4
};
// Win32 stop-bit codes.
enum StopBits : std::uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };
enum DtrControl : std::uint8_t { kDtrDisable = 0, kDtrEnable = 1, kDtrHandshake = 2 };
enum RtsControl : std::uint8_t {
  kRtsDisable = 0,
  kRtsEnable = 1,
  kRtsHandshake = 2,
  kRtsToggle = 3
};

// PurgeComm flags.
constexpr std::uint32_t kPurgeTxAbort = 0x0001;
constexpr std::uint32_t kPurgeRxAbort = 0x0002;
constexpr std::uint32_t kPurgeTxClear = 0x0004;
constexpr std::uint32_t kPurgeRxClear = 0x0008;

// GetCommModemStatus bits.
constexpr std::uint32_t kMsCtsOn = 0x0010;
constexpr std::uint32_t kMsDsrOn = 0x0020;
constexpr std::uint32_t kMsRingOn = 0x0040;
constexpr std::uint32_t kMsRlsdOn = 0x0080;

// The DCB fields the stack reads or sets, by their Win32 names.
struct Dcb {
  std::uint32_t dcbLength = 28;
  std::uint32_t baudRate = 9600;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  std::uint8_t fDtrControl = kDtrEnable;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = true;
  bool fOutX = false;
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  std::uint8_t fRtsControl = kRtsEnable;
  bool fAbortOnError = false;
  std::uint8_t byteSize = 8;
  std::uint8_t parity = kNoParity;
  std::uint8_t stopBits = kOneStopBit;
};

struct CommTimeouts {
  std::uint32_t readIntervalTimeout = 0;
  std::uint32_t readTotalTimeoutMultiplier = 0;
  std::uint32_t readTotalTimeoutConstant = 0;
  std::uint32_t writeTotalTimeoutMultiplier = 0;
  std::uint32_t writeTotalTimeoutConstant = 0;
};

// An event object (manual or auto reset), for overlapped completion.
Handle createEvent(bool manualReset, bool initialState);
bool setEvent(Handle event);
bool resetEvent(Handle event);
// WaitForSingleObject shaped: 0 signalled, kWaitTimeout, or kWaitFailed.
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitAbandoned = 0x80;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
std::uint32_t waitForSingleObject(Handle object, std::uint32_t milliseconds);

// The OVERLAPPED record. On Windows it is passed straight to the system (same layout).
struct Overlapped {
  std::uintptr_t internal = 0;
  std::uintptr_t internalHigh = 0;
  std::uint32_t offset = 0;
  std::uint32_t offsetHigh = 0;
  void* hEvent = nullptr;  // an event Handle widened to pointer size, as in OVERLAPPED
};

// Between an event Handle and the pointer-sized hEvent field of Overlapped.
inline void* eventPointer(Handle event) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(event));
}
inline Handle eventHandle(void* hEvent) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(hEvent));
}

// CreateFileA(name, GENERIC_READ|GENERIC_WRITE, FILE_SHARE_READ|FILE_SHARE_WRITE, nullptr,
// OPEN_EXISTING, flags, nullptr). overlapped=true opens with FILE_FLAG_OVERLAPPED.
Handle openSerial(const char* name, bool overlapped = false);
bool getCommState(Handle h, Dcb* dcb);
bool setCommState(Handle h, const Dcb& dcb);
bool getCommTimeouts(Handle h, CommTimeouts* t);
bool setCommTimeouts(Handle h, const CommTimeouts& t);
bool purgeComm(Handle h, std::uint32_t flags);
bool readFile(Handle h, void* buffer, std::uint32_t count, std::uint32_t* done, Overlapped* ov);
bool writeFile(Handle h, const void* buffer, std::uint32_t count, std::uint32_t* done,
               Overlapped* ov);
bool getOverlappedResult(Handle h, Overlapped* ov, std::uint32_t* done, bool wait);
bool cancelIo(Handle h);
bool getCommModemStatus(Handle h, std::uint32_t* status);
// Closes any handle of the seam (port, event, file).
bool closeHandle(Handle h);

// A serial port served in process: openSerial() of a registered name gives a handle backed by the
// object, and the seam calls it for every operation on that handle. The RTU simulator serves its
// emulated ports this way; tests use it (platform/testing/fake_serial_port.h) for what a pty
// cannot show (parity, modem lines, exact read time-out behaviour on the virtual clock).
class InProcessSerialPort {
 public:
  virtual ~InProcessSerialPort() = default;
  virtual bool setState(const Dcb& dcb) = 0;  // false: the "driver" refuses (e.g. bad parity)
  // Read at most count bytes honouring the time-outs (on the injectable clock); returns the count.
  virtual std::uint32_t read(void* buffer, std::uint32_t count, const CommTimeouts& t) = 0;
  virtual std::uint32_t write(const void* buffer, std::uint32_t count) = 0;
  virtual void purge(std::uint32_t flags) = 0;
  virtual std::uint32_t modemStatus() = 0;
};
void registerInProcessSerialPort(const std::string& name,
                                 std::shared_ptr<InProcessSerialPort> port);
void unregisterInProcessSerialPort(const std::string& name);

}  // namespace plat
