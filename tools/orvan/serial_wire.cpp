// The traced serial line: the tool's own port, opened through the platform.
#include "platform/last_error.h"
#include "platform/serial.h"
#include "trace_channel.h"

namespace orvantool {
namespace {

// Only the first letter counts; an empty text or any other letter means no parity.
std::uint8_t ParityCode(const std::string& letter) {
  switch (letter.empty() ? 'N' : letter[0]) {
    case 'E':
    case 'e':
      return plat::kEvenParity;
    case 'O':
    case 'o':
      return plat::kOddParity;
    default:
      return plat::kNoParity;
  }
}

// Owns the port handle and closes it, but only borrows the tracer, which must outlive it because
// the destructor still flushes it.
class SerialWire : public Wire {
 public:
  SerialWire(plat::Handle port, FrameTracer* tracer) : port_(port), tracer_(tracer) {}
  ~SerialWire() override {
    tracer_->Flush();
    plat::closeHandle(port_);
  }
  bool Send(const std::uint8_t* frame, std::uint32_t size) override {
    // Traced before the write, so a frame whose sending fails appears in the trace too.
    tracer_->Sent(frame, size);
    std::uint32_t done = 0;
    // A partly written frame counts as a failure.
    return plat::writeFile(port_, frame, size, &done, nullptr) && done == size;
  }
  // Passes on readFile's result. Success alone does not promise count bytes: *done tells how many
  // arrived, and only those are traced.
  bool Receive(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* done) override {
    const bool ok = plat::readFile(port_, buffer, count, done, nullptr);
    if (ok) tracer_->Received(buffer, *done);
    return ok;
  }
  void Purge() override {
    // Bytes already traced are flushed before the port's buffers are emptied.
    tracer_->Flush();
    plat::purgeComm(port_, plat::kPurgeRxClear | plat::kPurgeTxClear);
  }

 private:
  plat::Handle port_;
  FrameTracer* tracer_;
};

}  // namespace

std::unique_ptr<Wire> OpenSerialWire(const ConnectionOptions& options, FrameTracer* tracer,
                                     Failure* failure) {
  const plat::Handle port = plat::openSerial(options.serial.c_str(), false);
  if (port == plat::kInvalidHandle) {
    *failure = FailureOf("cannot open " + options.serial, plat::getLastError());
    return nullptr;
  }
  plat::Dcb dcb;
  plat::getCommState(port, &dcb);
  dcb.baudRate = options.baud;
  dcb.byteSize = static_cast<std::uint8_t>(options.dataBits);
  dcb.parity = ParityCode(options.parity);
  // The separate parity switch must agree with the parity kind set above.
  dcb.fParity = dcb.parity != plat::kNoParity;
  dcb.stopBits = options.stopBits == 1 ? plat::kOneStopBit : plat::kTwoStopBits;
  plat::CommTimeouts timeouts;
  // --timeout limits both the gap between bytes and the constant part of the whole read.
  timeouts.readIntervalTimeout = options.timeoutMs;
  timeouts.readTotalTimeoutConstant = options.timeoutMs;
  if (!plat::setCommState(port, dcb) || !plat::setCommTimeouts(port, timeouts)) {
    *failure = FailureOf("cannot set up " + options.serial, plat::getLastError());
    // No SerialWire owns the handle yet, so it has to be closed here.
    plat::closeHandle(port);
    return nullptr;
  }
  return std::make_unique<SerialWire>(port, tracer);
}

}  // namespace orvantool
