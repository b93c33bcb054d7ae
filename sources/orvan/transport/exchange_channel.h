// The transport under one exchange of the request engine: a serial line or lent channel, or a
// Modbus/TCP connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvan.h"
#include "platform/serial.h"

namespace orvan {

class ExchangeChannel {
 public:
  virtual ~ExchangeChannel() = default;
  // Sends one frame. False only when the exchange must end at once (a failed send on TCP; the
  // reason is in the last error).
  virtual bool Send(const std::uint8_t* frame, std::size_t size) = 0;
  // Reads exactly count bytes into buffer; false when they did not all arrive.
  virtual bool Read(std::uint8_t* buffer, std::uint32_t count) = 0;
};

// Serial handle or, while a set is installed, lent channel: purge, write and two reads per
// attempt, with the handle's OVERLAPPED record when it has one. answerWaitMs (ExchangeOptions)
// applies to a lent channel read without an OVERLAPPED record: the lender's read is called again
// until the bytes are there or answerWaitMs have passed since the attempt's first read.
class SerialExchangeChannel : public ExchangeChannel {
 public:
  SerialExchangeChannel(ComHandle handle, plat::Overlapped* overlapped,
                        std::uint32_t answerWaitMs = 0)
      : handle_(handle), overlapped_(overlapped), answerWaitMs_(answerWaitMs) {}
  bool Send(const std::uint8_t* frame, std::size_t size) override;
  bool Read(std::uint8_t* buffer, std::uint32_t count) override;

 private:
  bool ReadLentWithin(const AlternateCommApiSet& set, std::uint8_t* buffer, std::uint32_t count);

  ComHandle handle_;
  plat::Overlapped* overlapped_;
  std::uint32_t answerWaitMs_;
  bool reading_ = false;         // the attempt has had its first read
  std::uint32_t firstRead_ = 0;  // tick of that read
};

// The carrier of a serial line or lent channel: a failed query counts as present.
bool CarrierPresent(ComHandle handle);

// After a read or write that gave 0: waits up to kOverlappedWaitMs for a pending operation and
// gives its outcome and byte count. 0 at once when there is no record or nothing is pending.
bool CompleteOverlapped(ComHandle handle, plat::Overlapped* overlapped, std::uint32_t* done);

// A Modbus/TCP connection of the socket table.
class TcpExchangeChannel : public ExchangeChannel {
 public:
  explicit TcpExchangeChannel(std::uint32_t socket) : socket_(socket) {}
  // Drops bytes left over from an earlier exchange, then sends the frame.
  bool Send(const std::uint8_t* frame, std::size_t size) override;
  // Waits at most kTcpAnswerTimeoutMs (on the process clock) for the bytes.
  bool Read(std::uint8_t* buffer, std::uint32_t count) override;

 private:
  std::uint32_t socket_;
};

}  // namespace orvan
