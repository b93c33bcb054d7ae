// The one interface of the transports under the request engine: a serial port, a lent channel
// (AlternateCommApiSet) or a Modbus/TCP connection. Each says how its frames are laid out and
// what applies to it, and does the purge, send, read and carrier query of an exchange. The
// transport of a handle is picked once per call (ChosenTransport); the engine and the services
// ask it, never the kind of handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// How long one read on a TCP connection waits for a silent server before the attempt fails.
constexpr std::uint32_t kTcpAnswerTimeoutMs = 5000;
// How long a pending overlapped read or write is waited for.
constexpr std::uint32_t kOverlappedWaitMs = 5000;

// The frame layout of a transport.
struct FrameLayout {
  // Bytes of an answer's first read: enough for the station, the function and the byte count
  // (or exception code), with the transport's header in front of them.
  std::uint32_t answerHead;
  // Bytes in front of the station byte on the wire (the MBAP header), dropped when the answer is
  // moved to RTU layout.
  std::uint32_t headerSize;
  // Frames carry the two check bytes (CRC-16): written into the request's spare bytes and checked
  // on every answer. Without them the reported answer length still counts two.
  bool checkBytes;
};

// What applies to a transport.
struct TransportCapabilities {
  // A request is tried NumberOfRetries() times; otherwise once.
  bool retries;
  // The carrier can be asked for (checkCarrier applies).
  bool carrier;
  // A serial port of the caller's: the library may read and move its line settings and read
  // time-outs (a lent channel or a Modbus/TCP connection has no line of its own to set).
  bool serialLine;
};

class Transport {
 public:
  virtual ~Transport() = default;

  virtual const FrameLayout& Layout() const = 0;
  virtual const TransportCapabilities& Capabilities() const = 0;

  // The frame that carries request (station, function, data and 2 spare bytes; length counts
  // them, 4..256; with checkBytes the caller has written them): the RTU layout sends the request
  // itself; the MBAP layout builds its frame in the transport. Valid for the call.
  virtual const std::uint8_t* BuildFrame(const std::uint8_t* request, std::size_t length,
                                         std::size_t* frameLength) = 0;

  // Before and after the call's attempts: a serial port asked for a longer answer wait raises its
  // read time-outs for the call and puts them back (the thread's last error kept).
  virtual Status BeginCall() { return kOk; }
  virtual void EndCall() {}

  // Drops what the other end sent before this attempt.
  virtual void Purge() = 0;
  // Sends one frame. An error ends the exchange at once (a failed send on TCP); a serial line
  // reports a failed write as a missing answer instead.
  virtual Status Send(const std::uint8_t* frame, std::size_t size) = 0;
  // Reads exactly count bytes into buffer within the transport's read time-out (for the call:
  // at least the answer wait it was chosen with, from the attempt's first read).
  virtual Status Read(std::uint8_t* buffer, std::uint32_t count) = 0;
  // The carrier of a line; a query that fails counts as present.
  virtual bool CarrierPresent() = 0;
  // How long an attempt waits for its answer at most, when the transport knows (0: it does not).
  virtual std::uint32_t AnswerWaitMs() { return 0; }
  // Whether an answer's first read (Layout().answerHead bytes) belongs to another request than
  // the one sent last; *rest then gets the bytes of that answer still to come. Only a transport
  // whose header names the request can tell.
  virtual bool AnswersAnotherRequest(const std::uint8_t* /*head*/, std::uint32_t* /*rest*/) {
    return false;
  }
};

// Moves an answer's first read (layout.answerHead bytes) to RTU layout; gives the bytes of the
// answer in RTU layout so far.
inline std::size_t MoveToRtuLayout(const FrameLayout& layout, std::uint8_t* answer) {
  const std::size_t kept = layout.answerHead - layout.headerSize;
  if (layout.headerSize != 0) std::memmove(answer, answer + layout.headerSize, kept);
  return kept;
}

// The transport of a handle for one call: a Modbus/TCP connection for a TCP handle, else the
// lent channel while one is installed (its functions taken once, so an uninstall during the call
// never leaves it a null function), else the serial port. answerWaitMs: the least time an
// attempt waits for its answer from its first read (0: the transport's own wait).
class ChosenTransport {
 public:
  ChosenTransport(ComHandle handle, std::uint32_t answerWaitMs);
  ~ChosenTransport() { transport_->~Transport(); }
  ChosenTransport(const ChosenTransport&) = delete;
  ChosenTransport& operator=(const ChosenTransport&) = delete;

  Transport& operator*() const { return *transport_; }
  Transport* operator->() const { return transport_; }

  // Room for the largest transport.
  static constexpr std::size_t kRoom = 320;

 private:
  alignas(std::max_align_t) unsigned char room_[kRoom];
  Transport* transport_;
};

// The capabilities of the transport a call on handle would use now.
TransportCapabilities CapabilitiesOfHandle(ComHandle handle);

}  // namespace orvan
