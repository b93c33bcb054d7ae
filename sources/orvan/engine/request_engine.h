// One exchange of a request frame and an answer frame with an RTU, on a serial line, a lent
// channel or a Modbus/TCP connection. The caller always sees Modbus RTU layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/status.h"
#include "orvan.h"
#include "transport/transport.h"

namespace orvan {

// The answer buffer that OrvanJBusRequest's callers provide: 5 bytes of frame plus a byte count
// of at most 255.
constexpr std::size_t kJBusAnswerSize = 260;
// Request frames, check bytes included.
constexpr std::int32_t kMinRequestLength = 4;
// A write (functions 5, 6, 15, 16) is judged by the echo of its first 6 request bytes: a shorter
// write request is refused before anything is sent.
constexpr std::int32_t kMinWriteRequestLength = 6;
constexpr std::int32_t kMaxRequestLength = 256;
// After an exchange on a serial line or lent channel with an attempt that was not answered, the
// next exchange waits, from its last transmission, three times the longer of its longest attempt
// and the transport's answer wait, at least the first and at most the second of these.
constexpr std::uint32_t kLeastQuietAfterUnansweredMs = 50;
constexpr std::uint32_t kMaxQuietAfterUnansweredMs = 10000;
// Answers to other requests that an attempt drops before it gives up (Modbus/TCP).
constexpr int kMaxForeignAnswers = 4;

// What one call of the engine may ask beyond the library's settings. It lives for the call only:
// other threads' exchanges, and later calls, never see it.
struct ExchangeOptions {
  // The least time an attempt waits for its answer, from the attempt's first read; 0: the
  // transport's own wait. The transport honours it as a longer read time-out of the call: a
  // serial port's read time-outs are raised to it for the call and put back; a lent channel's
  // read is called again until the bytes are there or this long has passed; a Modbus/TCP read
  // waits kTcpAnswerTimeoutMs or this, whichever is longer.
  std::uint32_t answerWaitMs = 0;
};

// OrvanJBusRequest with the size of the answer buffer given: an answer that would not fit makes
// the attempt fail instead of running past the buffer. answerCapacity must be at least 9. kOk, or
// the error the export leaves as the last error; *answerLength is set as the export documents.
Status JBusExchange(ComHandle handle, std::uint8_t* request, std::int32_t requestLength,
                    std::uint8_t* answer, std::size_t answerCapacity, std::uint32_t* answerLength,
                    bool checkCarrier, const ExchangeOptions& options = ExchangeOptions());

}  // namespace orvan
