// What stands behind a port the driver opens through the host: a serial device (a real line or
// a pty) or an in-process peer such as the RTU simulator's line session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/serial.h"

namespace iohost {

// The far end of an in-process port. The host feeds it what the driver sends and collects what
// it answers when the answer is due on the process clock.
class InProcessPeer {
 public:
  virtual ~InProcessPeer() = default;
  // Bytes the driver sent.
  virtual void feed(const std::uint8_t* bytes, std::size_t size) = 0;
  // Answer bytes due by now, at most max of them.
  virtual std::vector<std::uint8_t> collect(std::size_t max) = 0;
  // True when answer bytes are queued; *dueTick is the tick count the first of them is due.
  virtual bool nextDue(std::uint32_t* dueTick) = 0;
  // The port was purged: drop partial input and the answers that have arrived (answers the peer
  // has still to send may stay and come later, as on a real line).
  virtual void purge() = 0;
};

// How an in-process port hands its peer's answers to the driver.
struct InProcessOptions {
  // At most this many bytes per arrival (0: all that are due), so answers can arrive in pieces.
  std::size_t pieceSize = 0;
  // Milliseconds between two pieces of one answer.
  std::uint32_t pieceGapMs = 0;
};

// Line settings of a serial device port.
struct SerialSettings {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  std::uint8_t parity = plat::kNoParity;
  std::uint8_t stopBits = plat::kOneStopBit;
};

// Codes of the host's port functions (Win32 error numbers where one fits).
namespace portcode {
constexpr std::int16_t kOk = 0;
constexpr std::int16_t kNotFound = 2;       // open: no such device
constexpr std::int16_t kNoData = 3;         // read: nothing waiting (counts as no error)
constexpr std::int16_t kTooManyOpen = 4;    // open: the port table is full
constexpr std::int16_t kInUse = 5;          // open: the port is open already
constexpr std::int16_t kBadHandle = 6;      // any: no open port has that handle
constexpr std::int16_t kBadParameter = 87;  // open: settings refused; notify: mode other than 1
constexpr std::int16_t kBadName = 123;      // open: empty or overlong name
constexpr std::int16_t kLineError = 517;    // read: the device reported a failure
}  // namespace portcode

}  // namespace iohost
