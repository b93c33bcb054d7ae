// OrvanJBusRequest: one request, one answer, with retries, the inter-frame gap, the carrier check
// and exception answers mapped to error codes. What differs between a serial line, a lent channel
// and a Modbus/TCP connection is the transport's (transport/transport.h).
#include "engine/request_engine.h"

#include <cstring>

#include "engine/comm_settings.h"
#include "engine/modbus_crc.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"

namespace orvan {
namespace {

enum class Attempt { kAccepted, kException, kRejected, kReadFailed };

struct Exchange {
  const std::uint8_t* request;
  std::uint8_t* answer;
  std::size_t capacity;
  bool isWrite;
  std::size_t answerLength = 0;
};

bool IsWriteFunction(std::uint8_t function) {
  return function == 5 || function == 6 || function == 15 || function == 16;
}

void WaitInterFrameGap() {
  // The next-send time lies at most one gap ahead; anything else is a tick count that wrapped.
  const std::uint32_t ahead = NextSendTime() - plat::tickCount();
  if (ahead != 0 && ahead <= InterFrameGap()) plat::sleepMs(ahead);
}

void ArmInterFrameGap() {
  if (InterFrameGap() != 0) SetNextSendTime(plat::tickCount() + InterFrameGap());
}

// The quiet after an exchange on a line (serial port or lent channel) whose attempts were not all
// answered: answers to them may still come, and a Modbus RTU answer carries nothing that tells
// which request it belongs to. The next exchange sends nothing before its end (its purge then
// drops what came meanwhile).
void WaitQuiet(ComHandle handle) {
  std::uint32_t until = 0;
  if (!QuietEnd(handle, &until)) return;
  const std::uint32_t ahead = until - plat::tickCount();
  if (ahead != 0 && ahead <= kMaxQuietAfterUnansweredMs) plat::sleepMs(ahead);
  EndQuiet(handle, until);
}

// The quiet covers three times the longest attempt of the exchange (its send and its wait for
// an answer) or the transport's answer wait, whichever is longer, from the exchange's last
// transmission, within kLeastQuietAfterUnansweredMs..kMaxQuietAfterUnansweredMs.
void StartQuiet(ComHandle handle, std::uint32_t lastSend, std::uint32_t longestAttempt) {
  std::uint64_t span = 3ull * longestAttempt;
  if (span < kLeastQuietAfterUnansweredMs) span = kLeastQuietAfterUnansweredMs;
  if (span > kMaxQuietAfterUnansweredMs) span = kMaxQuietAfterUnansweredMs;
  SetQuietEnd(handle, lastSend + static_cast<std::uint32_t>(span));
}

bool CrcMatches(const std::uint8_t* frame, std::size_t length) {
  const std::uint16_t crc = ModbusCrc16(frame, length - 2);
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

// The check bytes into the request's 2 spare bytes (length counts them).
void WriteCheckBytes(std::uint8_t* request, std::size_t length) {
  const std::uint16_t crc = ModbusCrc16(request, length - 2);
  request[length - 2] = static_cast<std::uint8_t>(crc & 0xFF);
  request[length - 1] = static_cast<std::uint8_t>(crc >> 8);
}

// The checks every answer passes before it is believed. header: the answer's bytes in RTU layout
// that its byte count does not count.
bool AnswerMatches(const Exchange& x, const FrameLayout& layout, std::size_t header,
                   bool exception) {
  const std::uint8_t* a = x.answer;
  if (x.request[0] != 0 && a[0] != x.request[0]) return false;
  if ((a[1] & 0x7F) != x.request[1]) return false;
  if (!exception && !x.isWrite && a[2] != x.answerLength - header) return false;
  if (layout.checkBytes && !CrcMatches(a, x.answerLength)) return false;
  if (!exception && x.isWrite && std::memcmp(a, x.request, 6) != 0) return false;
  return true;
}

// Reads one answer into x.answer, in RTU layout, and judges it.
Attempt ReadAnswer(Transport& transport, Exchange& x) {
  const FrameLayout& layout = transport.Layout();
  const std::uint32_t first = layout.answerHead;
  // Answers to other requests (told apart by the transport's header, when it has one) are read
  // to their end and dropped: a few, then the attempt gives up.
  for (int foreign = 0;; ++foreign) {
    if (transport.Read(x.answer, first) != kOk) return Attempt::kReadFailed;
    std::uint32_t rest = 0;
    if (!transport.AnswersAnotherRequest(x.answer, &rest)) break;
    if (foreign == kMaxForeignAnswers || rest > x.capacity) return Attempt::kRejected;
    if (rest != 0 && transport.Read(x.answer, rest) != kOk) return Attempt::kReadFailed;
  }
  const std::size_t have = MoveToRtuLayout(layout, x.answer);
  const bool exception = (x.answer[1] & 0x80) != 0;
  if (exception) {
    // In RTU layout the check bytes of an exception answer are bytes 3 and 4.
    x.answerLength = have;
  } else {
    const std::uint32_t rest = x.isWrite ? 3 : x.answer[2];
    if (have + rest > x.capacity) return Attempt::kRejected;  // would run past the buffer
    if (transport.Read(x.answer + have, rest) != kOk) return Attempt::kReadFailed;
    x.answerLength = have + rest;
  }
  if (!AnswerMatches(x, layout, have, exception)) return Attempt::kRejected;
  if (exception) {
    x.answerLength = first;
    return Attempt::kException;
  }
  return Attempt::kAccepted;
}

// Notes the attempts of one exchange on a line; when it ends with an attempt that was not
// answered (whatever its outcome), the quiet starts from its last transmission.
class QuietKeeper {
 public:
  QuietKeeper(ComHandle handle, bool line, std::uint32_t answerWait)
      : handle_(handle), line_(line), longest_(answerWait) {}
  ~QuietKeeper() {
    if (line_ && unanswered_) StartQuiet(handle_, lastSend_, longest_);
  }
  QuietKeeper(const QuietKeeper&) = delete;
  QuietKeeper& operator=(const QuietKeeper&) = delete;
  void Sending() { lastSend_ = plat::tickCount(); }
  void Outcome(bool answered) {
    const std::uint32_t took = plat::tickCount() - lastSend_;
    if (took > longest_) longest_ = took;
    if (!answered) unanswered_ = true;
  }

 private:
  ComHandle handle_;
  bool line_;
  bool unanswered_ = false;
  std::uint32_t longest_;
  std::uint32_t lastSend_ = 0;
};

Status Disconnected() {
  ArmInterFrameGap();
  return ORVAN_E_DISCONNECTED;
}

// The attempts of one exchange on the call's transport.
Status RunAttempts(ComHandle handle, Transport& transport, Exchange& x, const std::uint8_t* frame,
                   std::size_t frameLength, bool checkCarrier, std::uint32_t* answerLength) {
  const TransportCapabilities& can = transport.Capabilities();
  checkCarrier = checkCarrier && can.carrier;
  const int attempts = can.retries ? NumberOfRetries() : 1;
  // Without check bytes on the wire the reported length still counts them.
  const std::size_t checkBytesNotOnWire = transport.Layout().checkBytes ? 0 : 2;
  if (InterFrameGap() != 0) WaitInterFrameGap();
  // On a line, answers owed to an earlier exchange must not meet this one's frame.
  const bool line = transport.Layout().checkBytes;
  if (line) WaitQuiet(handle);
  QuietKeeper quiet(handle, line, line ? transport.AnswerWaitMs() : 0);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (checkCarrier && !transport.CarrierPresent()) return Disconnected();
    transport.Purge();
    quiet.Sending();
    if (const Status sent = transport.Send(frame, frameLength); sent != kOk) return sent;
    const Attempt outcome = ReadAnswer(transport, x);
    quiet.Outcome(outcome == Attempt::kAccepted || outcome == Attempt::kException);
    if (outcome == Attempt::kAccepted) {
      ArmInterFrameGap();
      *answerLength = static_cast<std::uint32_t>(x.answerLength + checkBytesNotOnWire);
      return kOk;
    }
    if (outcome == Attempt::kException) {
      const std::uint8_t code = x.answer[2];
      LogDiagnostic(kLogErrors, "Modbus : Device reported exception %d", code);
      ArmInterFrameGap();
      *answerLength = static_cast<std::uint32_t>(x.answerLength);
      return ORVAN_E_COMM + code;
    }
    if (outcome == Attempt::kReadFailed && checkCarrier && !transport.CarrierPresent()) {
      return Disconnected();
    }
  }
  ArmInterFrameGap();
  *answerLength = 0;
  LogDiagnostic(kLogErrors, "Modbus : No answer from device (%d retries)", attempts);
  return ORVAN_E_COMM;
}

}  // namespace

Status JBusExchange(ComHandle handle, std::uint8_t* request, std::int32_t requestLength,
                    std::uint8_t* answer, std::size_t answerCapacity, std::uint32_t* answerLength,
                    bool checkCarrier, const ExchangeOptions& options) {
  if (!request || !answer || !answerLength || requestLength < kMinRequestLength ||
      requestLength > kMaxRequestLength || answerCapacity < 9 ||
      (IsWriteFunction(request[1]) && requestLength < kMinWriteRequestLength)) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  ChosenTransport transport(handle, options.answerWaitMs);
  if (const Status begun = transport->BeginCall(); begun != kOk) return begun;
  const std::size_t length = static_cast<std::size_t>(requestLength);
  Exchange x{request, answer, answerCapacity, IsWriteFunction(request[1])};
  if (transport->Layout().checkBytes) WriteCheckBytes(request, length);
  std::size_t frameLength = 0;
  const std::uint8_t* frame = transport->BuildFrame(request, length, &frameLength);
  const Status status =
      RunAttempts(handle, *transport, x, frame, frameLength, checkCarrier, answerLength);
  transport->EndCall();
  return status;
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanJBusRequest(ComHandle handle, uint8_t* request,
                                                int32_t requestLength, uint8_t* answer,
                                                uint32_t* answerLength, OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::JBusExchange(handle, request, requestLength, answer,
                                               orvan::kJBusAnswerSize, answerLength,
                                               checkCarrier != 0));
}
