// Serial ports: the system's communication calls.
#include "transport/serial_port_transport.h"

#include "library/diagnostic_log.h"
#include "platform/last_error.h"
#include "platform/ui.h"

namespace orvan {
namespace {

// Runs an exchange on a serial port through the platform's communication calls. BeginCall can
// replace the port's read time-outs, and EndCall uses raised_ and saved_ to put the old ones back.
// In between, Purge drops received bytes, Send writes a frame and Read asks for an exact byte
// count. Both hand a call that gave 0 to CompleteOverlapped, which the lent channel transport
// shares.
const char kOverlappedNotCancelled[] = "Overlapped operation not cancelled !!!";

const TransportCapabilities kSerialPortCapabilities = {true, true, true};

}  // namespace

const FrameLayout kRtuFrameLayout = {5, 0, true};

bool CompleteOverlapped(ComHandle handle, plat::Overlapped* overlapped, std::uint32_t* done) {
  // The last error must still be the one left by the read or write, so no call that could change
  // it may come in between.
  if (!overlapped || plat::getLastError() != plat::kErrorIoPending) return false;
  const plat::Handle event = plat::eventHandle(overlapped->hEvent);
  if (plat::waitForSingleObject(event, kOverlappedWaitMs) == plat::kWaitTimeout) {
    LogDiagnostic(kLogErrors, "%s", kOverlappedNotCancelled);
    plat::debugOutput(kOverlappedNotCancelled);
  }
  const bool ok = plat::getOverlappedResult(handle, overlapped, done, false);
  plat::resetEvent(event);
  return ok;
}

const TransportCapabilities& SerialPortTransport::Capabilities() const {
  return kSerialPortCapabilities;
}

const std::uint8_t* SerialPortTransport::BuildFrame(const std::uint8_t* request, std::size_t length,
                                                    std::size_t* frameLength) {
  *frameLength = length;
  return request;
}

Status SerialPortTransport::BeginCall() {
  if (answerWaitMs_ == 0) return kOk;
  if (!plat::getCommTimeouts(handle_, &saved_)) return SystemStatus();
  // Set before the new time-outs are applied, so EndCall restores the saved ones even if
  // setCommTimeouts fails.
  raised_ = true;
  plat::CommTimeouts wait = saved_;  // as OrvanSetTimeout(answerWaitMs) sets them
  wait.readIntervalTimeout = answerWaitMs_;
  wait.readTotalTimeoutMultiplier = 0;
  wait.readTotalTimeoutConstant = answerWaitMs_;
  wait.writeTotalTimeoutMultiplier = 0;
  wait.writeTotalTimeoutConstant = 0;
  return plat::setCommTimeouts(handle_, wait) ? kOk : SystemStatus();
}

void SerialPortTransport::EndCall() {
  if (!raised_) return;
  raised_ = false;
  // Restoring the time-outs can change the last error, so the value the exchange left is carried
  // across.
  const std::uint32_t reason = plat::getLastError();
  plat::setCommTimeouts(handle_, saved_);
  plat::setLastError(reason);
}

void SerialPortTransport::Purge() {
  plat::purgeComm(handle_, plat::kPurgeRxClear);
}

Status SerialPortTransport::Send(const std::uint8_t* frame, std::size_t size) {
  std::uint32_t written = 0;
  // A failed write shows as a missing answer: the attempt goes on to read.
  if (!plat::writeFile(handle_, frame, static_cast<std::uint32_t>(size), &written, overlapped_)) {
    CompleteOverlapped(handle_, overlapped_, &written);
  }
  return kOk;
}

Status SerialPortTransport::Read(std::uint8_t* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  bool ok = plat::readFile(handle_, buffer, count, &got, overlapped_);
  if (!ok) ok = CompleteOverlapped(handle_, overlapped_, &got);
  // A short read fails too: 5 bytes for a count of 8 give ORVAN_E_COMM.
  return ok && got >= count ? kOk : ORVAN_E_COMM;
}

bool SerialPortTransport::CarrierPresent() {
  std::uint32_t status = 0;
  if (!plat::getCommModemStatus(handle_, &status)) return true;
  return (status & plat::kMsRlsdOn) != 0;
}

std::uint32_t SerialPortTransport::AnswerWaitMs() {
  if (answerWaitMs_ != 0) return answerWaitMs_;
  plat::CommTimeouts t;
  if (!plat::getCommTimeouts(handle_, &t)) return 0;
  return t.readTotalTimeoutConstant;
}

}  // namespace orvan
