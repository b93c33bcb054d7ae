// OrvanJBusRequest: one request, one answer, with retries, the inter-frame gap, the carrier check
// and exception answers mapped to error codes.
#include "engine/request_engine.h"

#include <cstring>

#include "engine/comm_settings.h"
#include "engine/modbus_crc.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "transport/exchange_channel.h"
#include "transport/overlapped_table.h"
#include "transport/tcp_transport.h"

namespace orvan {
namespace {

constexpr std::size_t kMbapHeaderSize = 6;
constexpr std::size_t kTcpFrameSize = kMbapHeaderSize + kMaxRequestLength - 2;

enum class Attempt { kAccepted, kException, kRejected, kReadFailed };

struct Exchange {
  const std::uint8_t* request;
  std::size_t requestLength;
  std::uint8_t* answer;
  std::size_t capacity;
  bool tcp;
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

std::size_t BuildTcpFrame(const std::uint8_t* request, std::size_t requestLength,
                          std::uint8_t* frame) {
  const std::size_t pduLength = requestLength - 2;  // unit, function and data
  frame[0] = frame[1] = 0;                          // transaction identifier
  frame[2] = frame[3] = 0;                          // protocol identifier
  frame[4] = static_cast<std::uint8_t>(pduLength >> 8);
  frame[5] = static_cast<std::uint8_t>(pduLength & 0xFF);
  std::memcpy(frame + kMbapHeaderSize, request, pduLength);
  return kMbapHeaderSize + pduLength;
}

bool CrcMatches(const std::uint8_t* frame, std::size_t length) {
  const std::uint16_t crc = ModbusCrc16(frame, length - 2);
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

// The checks every answer passes before it is believed.
bool AnswerMatches(const Exchange& x, bool exception) {
  const std::uint8_t* a = x.answer;
  if (x.request[0] != 0 && a[0] != x.request[0]) return false;
  if ((a[1] & 0x7F) != x.request[1]) return false;
  const std::size_t header = x.tcp ? 3 : 5;
  if (!exception && !x.isWrite && a[2] != x.answerLength - header) return false;
  if (!x.tcp && !CrcMatches(a, x.answerLength)) return false;
  if (!exception && x.isWrite && std::memcmp(a, x.request, 6) != 0) return false;
  return true;
}

// Reads one answer into x.answer and judges it.
Attempt ReadAnswer(ExchangeChannel& channel, Exchange& x) {
  const std::uint32_t first = x.tcp ? 9 : 5;
  if (!channel.Read(x.answer, first)) return Attempt::kReadFailed;
  std::size_t have = first;
  if (x.tcp) {
    std::memmove(x.answer, x.answer + 6, 3);
    have = 3;
  }
  const bool exception = (x.answer[1] & 0x80) != 0;
  if (exception) {
    x.answerLength = first;
    // On a serial line the check bytes of an exception answer are bytes 3 and 4.
    if (x.tcp) x.answerLength = 3;
  } else {
    const std::uint32_t rest = x.isWrite ? 3 : x.answer[2];
    if (have + rest > x.capacity) return Attempt::kRejected;  // would run past the buffer
    if (!channel.Read(x.answer + have, rest)) return Attempt::kReadFailed;
    x.answerLength = have + rest;
  }
  if (!AnswerMatches(x, exception)) return Attempt::kRejected;
  if (exception) {
    x.answerLength = first;
    return Attempt::kException;
  }
  return Attempt::kAccepted;
}

OrvanBool Disconnected() {
  ArmInterFrameGap();
  plat::setLastError(ORVAN_E_DISCONNECTED);
  return 0;
}

}  // namespace

OrvanBool JBusExchange(ComHandle handle, std::uint8_t* request, std::int32_t requestLength,
                       std::uint8_t* answer, std::size_t answerCapacity,
                       std::uint32_t* answerLength, bool checkCarrier,
                       const ExchangeOptions& options) {
  if (!request || !answer || !answerLength || requestLength < kMinRequestLength ||
      requestLength > kMaxRequestLength || answerCapacity < 9 ||
      (IsWriteFunction(request[1]) && requestLength < kMinWriteRequestLength)) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  const std::size_t length = static_cast<std::size_t>(requestLength);
  Exchange x{
      request, length, answer, answerCapacity, IsTcpHandle(handle), IsWriteFunction(request[1])};
  std::uint8_t tcpFrame[kTcpFrameSize];
  const std::uint8_t* frame = request;
  std::size_t frameLength = length;
  int attempts = 1;
  plat::Overlapped* overlapped = nullptr;
  if (x.tcp) {
    frameLength = BuildTcpFrame(request, length, tcpFrame);
    frame = tcpFrame;
    checkCarrier = false;
  } else {
    const std::uint16_t crc = ModbusCrc16(request, length - 2);
    request[length - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    request[length - 1] = static_cast<std::uint8_t>(crc >> 8);
    overlapped = FindOverlapped(handle);
    attempts = NumberOfRetries();
  }
  SerialExchangeChannel serial(handle, overlapped, options.answerWaitMs);
  TcpExchangeChannel tcp(x.tcp ? SocketOfHandle(handle) : 0);
  ExchangeChannel& channel = x.tcp ? static_cast<ExchangeChannel&>(tcp) : serial;

  if (InterFrameGap() != 0) WaitInterFrameGap();
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (checkCarrier && !CarrierPresent(handle)) return Disconnected();
    if (!channel.Send(frame, frameLength)) return 0;  // a failed send on TCP
    const Attempt outcome = ReadAnswer(channel, x);
    if (outcome == Attempt::kAccepted) {
      ArmInterFrameGap();
      *answerLength = static_cast<std::uint32_t>(x.answerLength + (x.tcp ? 2 : 0));
      return 1;
    }
    if (outcome == Attempt::kException) {
      const std::uint8_t code = answer[2];
      LogDiagnostic(kLogErrors, "Modbus : Device reported exception %d", code);
      plat::setLastError(ORVAN_E_COMM + code);
      ArmInterFrameGap();
      *answerLength = static_cast<std::uint32_t>(x.answerLength);
      return 0;
    }
    if (outcome == Attempt::kReadFailed && checkCarrier && !CarrierPresent(handle)) {
      return Disconnected();
    }
  }
  ArmInterFrameGap();
  *answerLength = 0;
  LogDiagnostic(kLogErrors, "Modbus : No answer from device (%d retries)", attempts);
  plat::setLastError(ORVAN_E_COMM);
  return 0;
}

}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanJBusRequest(ComHandle handle, uint8_t* request,
                                                int32_t requestLength, uint8_t* answer,
                                                uint32_t* answerLength, OrvanBool checkCarrier) {
  return orvan::JBusExchange(handle, request, requestLength, answer, orvan::kJBusAnswerSize,
                             answerLength, checkCarrier != 0);
}
