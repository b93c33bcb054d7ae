// A Modbus/TCP connection of the socket table, in MBAP frame layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/transport.h"

namespace orvan {

// MBAP header: transaction identifier, protocol identifier, length.
constexpr std::size_t kMbapHeaderSize = 6;

// Whole frames out; bytes in within kTcpAnswerTimeoutMs per read on the process clock, or the
// call's answer wait when that is longer. One attempt, no carrier.
class ModbusTcpTransport : public Transport {
 public:
  ModbusTcpTransport(std::uint32_t socket, std::uint32_t answerWaitMs)
      : socket_(socket),
        readTimeoutMs_(answerWaitMs > kTcpAnswerTimeoutMs ? answerWaitMs : kTcpAnswerTimeoutMs) {}

  const FrameLayout& Layout() const override;
  const TransportCapabilities& Capabilities() const override;
  // The MBAP header (a transaction identifier of its own, protocol identifier 0) and the request
  // without its spare bytes.
  const std::uint8_t* BuildFrame(const std::uint8_t* request, std::size_t length,
                                 std::size_t* frameLength) override;
  // Drops bytes left over from an earlier exchange.
  void Purge() override;
  Status Send(const std::uint8_t* frame, std::size_t size) override;
  Status Read(std::uint8_t* buffer, std::uint32_t count) override;
  bool CarrierPresent() override { return true; }
  // An answer whose transaction or protocol identifier is not the request's.
  bool AnswersAnotherRequest(const std::uint8_t* head, std::uint32_t* rest) override;

 private:
  std::uint32_t socket_;
  std::uint32_t readTimeoutMs_;
  std::uint8_t frame_[kMbapHeaderSize + 254];
};

}  // namespace orvan
