// --trace: the tool opens the line itself and lends it to the library as an AlternateCommApiSet
// (OrvanSetAlternateCommAPISet). The lent functions pass every byte on and print each frame, sent
// (tx) and received (rx), with a time stamp on the error stream. On Modbus/TCP the lent channel
// speaks Modbus/TCP itself: the library hands it Modbus RTU frames, which go out with the
// Modbus/TCP header in place of the check bytes; the answer comes back with check bytes added.
// The trace shows the bytes as they are on the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "orvan.h"

namespace orvantool {

// Prints frames: "13:45:01.234 tx 01 03 00 00 00 01 84 0A". Received bytes are gathered into one
// rx line until the next send or the end. A tracer that does not show prints nothing (the lent
// channel of --timeout on Modbus/TCP without --trace).
class FrameTracer {
 public:
  explicit FrameTracer(std::ostream& err, bool shown = true);
  void Sent(const std::uint8_t* bytes, std::size_t size);
  void Received(const std::uint8_t* bytes, std::size_t size);
  void Flush();

 private:
  std::string Stamp() const;
  std::ostream& err_;
  bool shown_;
  std::int64_t startTime_;
  std::uint32_t startTick_;
  std::vector<std::uint8_t> pending_;
  std::string pendingStamp_;
};

// The line behind a lent channel.
class Wire {
 public:
  virtual ~Wire() = default;
  virtual bool Send(const std::uint8_t* frame, std::uint32_t size) = 0;
  // Up to count bytes within the time-out; true with *done 0 when nothing came.
  virtual bool Receive(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  virtual void Purge() = 0;
};

// The serial port of the options, opened through the platform, at its line settings and
// time-out. Null with *failure set when it cannot be opened.
std::unique_ptr<Wire> OpenSerialWire(const ConnectionOptions& options, FrameTracer* tracer,
                                     Failure* failure);
// A Modbus/TCP connection to options.tcp.
std::unique_ptr<Wire> OpenTcpWire(const ConnectionOptions& options, FrameTracer* tracer,
                                  Failure* failure);

// Lends wire to the library (one at a time in a process); the ComHandle to pass to the services.
ComHandle LendWire(Wire* wire);
void TakeBackWire();

// The Modbus CRC of bytes (low byte first on the wire).
std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t size);

}  // namespace orvantool
