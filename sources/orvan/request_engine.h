// One exchange of a request frame and an answer frame with an RTU, on a serial line, a lent
// channel or a Modbus/TCP connection. The caller always sees Modbus RTU layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvan.h"

namespace orvan {

// The answer buffer that OrvanJBusRequest's callers provide: 5 bytes of frame plus a byte count
// of at most 255.
constexpr std::size_t kJBusAnswerSize = 260;
// Request frames, check bytes included.
constexpr std::int32_t kMinRequestLength = 4;
constexpr std::int32_t kMaxRequestLength = 256;
// How long one read on a TCP connection waits for a silent server before the attempt fails.
constexpr std::uint32_t kTcpAnswerTimeoutMs = 5000;
// How long a pending overlapped read or write is waited for.
constexpr std::uint32_t kOverlappedWaitMs = 5000;

// OrvanJBusRequest with the size of the answer buffer given: an answer that would not fit makes
// the attempt fail instead of running past the buffer. answerCapacity must be at least 9.
OrvanBool JBusExchange(ComHandle handle, std::uint8_t* request, std::int32_t requestLength,
                       std::uint8_t* answer, std::size_t answerCapacity,
                       std::uint32_t* answerLength, bool checkCarrier);

}  // namespace orvan
