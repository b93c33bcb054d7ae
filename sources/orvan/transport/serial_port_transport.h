// A serial port of the caller's, through the system's communication calls.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "platform/serial.h"
#include "transport/transport.h"

namespace orvan {

// The RTU frame layout: check bytes on every frame, no header in front of the station byte.
extern const FrameLayout kRtuFrameLayout;

// After a read or write that gave 0: waits up to kOverlappedWaitMs for a pending operation and
// gives its outcome and byte count. False at once when there is no record or nothing is pending.
bool CompleteOverlapped(ComHandle handle, plat::Overlapped* overlapped, std::uint32_t* done);

// Purge, write and reads with the handle's OVERLAPPED record when it has one. An answer wait
// (answerWaitMs not 0) raises the port's read time-outs to it for the call, as OrvanSetTimeout
// would, and puts the saved ones back at the end: the port's own read is what waits. The port is
// the caller's: exchanges on one handle do not overlap.
class SerialPortTransport : public Transport {
 public:
  SerialPortTransport(ComHandle handle, plat::Overlapped* overlapped, std::uint32_t answerWaitMs)
      : handle_(handle), overlapped_(overlapped), answerWaitMs_(answerWaitMs) {}

  const FrameLayout& Layout() const override { return kRtuFrameLayout; }
  const TransportCapabilities& Capabilities() const override;
  const std::uint8_t* BuildFrame(const std::uint8_t* request, std::size_t length,
                                 std::size_t* frameLength) override;
  Status BeginCall() override;
  void EndCall() override;
  void Purge() override;
  Status Send(const std::uint8_t* frame, std::size_t size) override;
  Status Read(std::uint8_t* buffer, std::uint32_t count) override;
  bool CarrierPresent() override;
  // The call's answer wait, else the port's total read time-out.
  std::uint32_t AnswerWaitMs() override;

 private:
  ComHandle handle_;
  plat::Overlapped* overlapped_;
  std::uint32_t answerWaitMs_;
  bool raised_ = false;  // the read time-outs were raised for the call
  plat::CommTimeouts saved_;
};

}  // namespace orvan
