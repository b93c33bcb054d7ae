// A lent channel: the functions of the installed AlternateCommApiSet, in RTU frame layout.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "platform/serial.h"
#include "transport/transport.h"

namespace orvan {

// Purge (when the set has one), write and reads through the lender's functions, with the
// handle's OVERLAPPED record when it has one. The set is the copy taken when the transport was
// chosen. An answer wait (answerWaitMs not 0, no OVERLAPPED record): the lender's read is called
// again until the bytes are there or answerWaitMs have passed since the attempt's first read;
// each call of it still waits as long as the lender decides.
class LentChannelTransport : public Transport {
 public:
  LentChannelTransport(ComHandle handle, const AlternateCommApiSet& set,
                       plat::Overlapped* overlapped, std::uint32_t answerWaitMs)
      : handle_(handle), set_(set), overlapped_(overlapped), answerWaitMs_(answerWaitMs) {}

  const FrameLayout& Layout() const override;
  const TransportCapabilities& Capabilities() const override;
  const std::uint8_t* BuildFrame(const std::uint8_t* request, std::size_t length,
                                 std::size_t* frameLength) override;
  void Purge() override;
  Status Send(const std::uint8_t* frame, std::size_t size) override;
  Status Read(std::uint8_t* buffer, std::uint32_t count) override;
  bool CarrierPresent() override;
  // The call's answer wait. Without one the lender's read decides how long an attempt waits,
  // and an attempt can end early (a damaged answer read at once) while the genuine answer is
  // still on its way: the engine then counts on a lender's usual wait, a serial port's default
  // read time-out, for the quiet after the exchange.
  static constexpr std::uint32_t kAssumedLenderAnswerWaitMs = 1000;
  std::uint32_t AnswerWaitMs() override {
    return answerWaitMs_ != 0 ? answerWaitMs_ : kAssumedLenderAnswerWaitMs;
  }

 private:
  Status ReadWithin(std::uint8_t* buffer, std::uint32_t count);

  ComHandle handle_;
  AlternateCommApiSet set_;
  plat::Overlapped* overlapped_;
  std::uint32_t answerWaitMs_;
  bool reading_ = false;         // the attempt has had its first read
  std::uint32_t firstRead_ = 0;  // tick of that read
};

}  // namespace orvan
