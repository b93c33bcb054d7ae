// Serial ports and events (Win32 pass-through). Handles of in-process serial ports (odd ids of
// the seam's table) are served by their InProcessSerialPort object instead.
#include "platform/serial.h"

#include <windows.h>

#include "internal.h"
#include "native_handle.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/pty.h"

namespace plat {
namespace {

// Forwards serial port, event and overlapped transfer calls to Win32. Calls that work on a port
// first ask detail::findSerialDevice whether the handle belongs to an in-process port; if so that
// object answers, otherwise the handle goes through toNative to the system. openSerial decides
// which kind a name gives, and closeHandle ends both. readFile, writeFile and getOverlappedResult
// pass the caller's Overlapped to Win32 by pointer cast, so its layout has to agree with
// OVERLAPPED.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED), "Overlapped must match OVERLAPPED");
static_assert(offsetof(Overlapped, hEvent) == offsetof(OVERLAPPED, hEvent),
              "Overlapped must match OVERLAPPED");
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS), "CommTimeouts must match");

using detail::toNative;

// Writes just the fields that Dcb carries and leaves the others alone, so *out must already hold
// the port's values; setCommState fills it with currentDcb first.
void toDcb(const Dcb& in, DCB* out) {
  // The native size is used, not in.dcbLength, so the length the caller's record holds does not
  // matter.
  out->DCBlength = sizeof(DCB);
  out->BaudRate = in.baudRate;
  out->fBinary = in.fBinary;
  out->fParity = in.fParity;
  out->fOutxCtsFlow = in.fOutxCtsFlow;
  out->fOutxDsrFlow = in.fOutxDsrFlow;
  out->fDtrControl = in.fDtrControl;
  out->fDsrSensitivity = in.fDsrSensitivity;
  out->fTXContinueOnXoff = in.fTXContinueOnXoff;
  out->fOutX = in.fOutX;
  out->fInX = in.fInX;
  out->fErrorChar = in.fErrorChar;
  out->fNull = in.fNull;
  out->fRtsControl = in.fRtsControl;
  out->fAbortOnError = in.fAbortOnError;
  out->ByteSize = in.byteSize;
  out->Parity = in.parity;
  out->StopBits = in.stopBits;
}

void fromDcb(const DCB& in, Dcb* out) {
  out->dcbLength = in.DCBlength;
  out->baudRate = in.BaudRate;
  out->fBinary = in.fBinary;
  out->fParity = in.fParity;
  out->fOutxCtsFlow = in.fOutxCtsFlow;
  out->fOutxDsrFlow = in.fOutxDsrFlow;
  // The native field is two bits wide, so the narrowing cast loses nothing; the same holds for
  // fRtsControl.
  out->fDtrControl = static_cast<std::uint8_t>(in.fDtrControl);
  out->fDsrSensitivity = in.fDsrSensitivity;
  out->fTXContinueOnXoff = in.fTXContinueOnXoff;
  out->fOutX = in.fOutX;
  out->fInX = in.fInX;
  out->fErrorChar = in.fErrorChar;
  out->fNull = in.fNull;
  out->fRtsControl = static_cast<std::uint8_t>(in.fRtsControl);
  out->fAbortOnError = in.fAbortOnError;
  out->byteSize = in.ByteSize;
  out->parity = in.Parity;
  out->stopBits = in.StopBits;
}

// The DCB each port last had, so that fields the Dcb record does not carry (XonLim, XoffChar
// and so on) keep the port's values.
DCB currentDcb(HANDLE h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(h, &dcb);
  return dcb;
}

// The result of a native transfer call, with its byte count in *done when asked for.
bool reported(BOOL ok, DWORD n, std::uint32_t* done) {
  // The count is stored on failure too. A pending overlapped transfer also arrives here as false,
  // with ERROR_IO_PENDING left as the last error.
  if (done != nullptr) *done = n;
  return ok != 0;
}

}  // namespace

Handle createEvent(bool manualReset, bool initialState) {
  HANDLE h = CreateEventA(nullptr, manualReset, initialState, nullptr);
  // CreateEventA reports failure with null, whereas CreateFileA in openSerial uses
  // INVALID_HANDLE_VALUE, hence the two different tests.
  return h == nullptr ? kInvalidHandle : detail::fromNative(h);
}

bool setEvent(Handle event) {
  return SetEvent(toNative(event)) != 0;
}
bool resetEvent(Handle event) {
  return ResetEvent(toNative(event)) != 0;
}

std::uint32_t waitForSingleObject(Handle object, std::uint32_t milliseconds) {
  // Polls and endless waits go straight to the system even under a test clock: neither has a
  // finite time to pass.
  if (detail::realClockInForce() || milliseconds == 0 || milliseconds == kInfinite) {
    return WaitForSingleObject(toNative(object), milliseconds);
  }
  // Poll before sleeping, so an object already signalled costs no clock time. The result is
  // returned directly because this wait has already reset an auto-reset event; a second wait would
  // miss it.
  DWORD r = WaitForSingleObject(toNative(object), 0);
  if (r != WAIT_TIMEOUT) return r;
  clock().sleep(milliseconds);  // a test clock: the time passes at once
  // Picks up what was signalled during the sleep. A 500 ms wait on an unset event polls, sleeps
  // 500 on the test clock, polls again and then gives WAIT_TIMEOUT.
  return WaitForSingleObject(toNative(object), 0);
}

Handle openSerial(const char* name, bool overlapped) {
  if (name != nullptr) {
    // In-process ports come first, so a name they serve never reaches CreateFileA.
    Handle inProcess = detail::openInProcessSerial(name);
    if (inProcess != kInvalidHandle) return inProcess;
  }
  // A handle opened with FILE_FLAG_OVERLAPPED needs an Overlapped record in each later readFile
  // and writeFile call.
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : detail::fromNative(h);
}

bool getCommState(Handle h, Dcb* dcb) {
  if (auto d = detail::findSerialDevice(h)) return dcb != nullptr && d->getState(dcb);
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DCB native{};
  native.DCBlength = sizeof native;
  if (!GetCommState(toNative(h), &native)) return false;
  fromDcb(native, dcb);
  return true;
}

bool setCommState(Handle h, const Dcb& dcb) {
  if (auto d = detail::findSerialDevice(h)) return d->setState(dcb);
  // Read, then overlay, then write back: the order keeps the settings that toDcb does not touch.
  DCB native = currentDcb(toNative(h));
  toDcb(dcb, &native);
  return SetCommState(toNative(h), &native) != 0;
}

bool getCommTimeouts(Handle h, CommTimeouts* t) {
  if (auto d = detail::findSerialDevice(h)) return t != nullptr && d->getTimeouts(t);
  COMMTIMEOUTS native{};
  // *t is written only after the system call succeeded.
  if (t == nullptr || !GetCommTimeouts(toNative(h), &native)) return false;
  t->readIntervalTimeout = native.ReadIntervalTimeout;
  t->readTotalTimeoutMultiplier = native.ReadTotalTimeoutMultiplier;
  t->readTotalTimeoutConstant = native.ReadTotalTimeoutConstant;
  t->writeTotalTimeoutMultiplier = native.WriteTotalTimeoutMultiplier;
  t->writeTotalTimeoutConstant = native.WriteTotalTimeoutConstant;
  return true;
}

bool setCommTimeouts(Handle h, const CommTimeouts& t) {
  if (auto d = detail::findSerialDevice(h)) return d->setTimeouts(t);
  // The values are matched by position and share one type, so a swapped pair would still compile.
  // Keep the order of COMMTIMEOUTS.
  COMMTIMEOUTS native{t.readIntervalTimeout, t.readTotalTimeoutMultiplier,
                      t.readTotalTimeoutConstant, t.writeTotalTimeoutMultiplier,
                      t.writeTotalTimeoutConstant};
  return SetCommTimeouts(toNative(h), &native) != 0;
}

bool purgeComm(Handle h, std::uint32_t flags) {
  if (auto d = detail::findSerialDevice(h)) return d->purge(flags);
  return PurgeComm(toNative(h), flags) != 0;
}

bool readFile(Handle h, void* buffer, std::uint32_t count, std::uint32_t* done, Overlapped* ov) {
  if (auto d = detail::findSerialDevice(h)) return detail::readDevice(*d, buffer, count, done, ov);
  DWORD n = 0;
  // For a pending transfer the system keeps using buffer and *ov after this returns, so both must
  // stay alive until it completes.
  BOOL ok = ReadFile(toNative(h), buffer, count, &n, reinterpret_cast<OVERLAPPED*>(ov));
  return reported(ok, n, done);
}

bool writeFile(Handle h, const void* buffer, std::uint32_t count, std::uint32_t* done,
               Overlapped* ov) {
  if (auto d = detail::findSerialDevice(h)) return detail::writeDevice(*d, buffer, count, done, ov);
  DWORD n = 0;
  BOOL ok = WriteFile(toNative(h), buffer, count, &n, reinterpret_cast<OVERLAPPED*>(ov));
  return reported(ok, n, done);
}

bool getOverlappedResult(Handle h, Overlapped* ov, std::uint32_t* done, bool wait) {
  if (detail::findSerialDevice(h)) {
    if (ov == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // For an in-process port the outcome is read from the record itself: internalHigh is the byte
    // count and internal is zero on success. The wait argument plays no part here.
    if (done != nullptr) *done = static_cast<std::uint32_t>(ov->internalHigh);
    return ov->internal == 0;
  }
  DWORD n = 0;
  // With wait false, an unfinished transfer gives false and ERROR_IO_INCOMPLETE.
  BOOL ok = GetOverlappedResult(toNative(h), reinterpret_cast<OVERLAPPED*>(ov), &n, wait);
  return reported(ok, n, done);
}

bool cancelIo(Handle h) {
  if (detail::findSerialDevice(h)) return true;
  // CancelIo reaches only transfers started by the calling thread.
  return CancelIo(toNative(h)) != 0;
}

bool getCommModemStatus(Handle h, std::uint32_t* status) {
  if (auto d = detail::findSerialDevice(h)) return status != nullptr && d->modemStatus(status);
  DWORD s = 0;
  if (status == nullptr || !GetCommModemStatus(toNative(h), &s)) return false;
  *status = s;
  return true;
}

bool closeHandle(Handle h) {
  // The in-process table gets the first chance; only a handle it does not remove is passed to
  // CloseHandle.
  if (detail::removeHandle(h)) return true;
  return CloseHandle(toNative(h)) != 0;
}

bool openPtyPair(PtyPair*) {
  // Pseudo terminals are not offered on this platform; the last error tells the caller so, and the
  // pair is left untouched.
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool ptyLineSettings(Handle, Dcb*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace plat
