// A channel's counters and its frame trace.
#pragma once

#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

enum Counter : int {
  kResponseTimeouts = 0,
  kRetransmissions = 1,
  kUnclaimedResponses = 2,
  kFramesTransmitted = 4,
  kFramesReceived = 5,
  kReceiveNotifications = 6,
  kWriteRequests = 7,
  kReadsPacked = 8,
  kLargestReadBlock = 9,
  kReadFrames = 10,
  kReadBytes = 11,
  kBytesPerReadFrame = 12,
};

void countUp(PortState& ps, Counter c);
// Counters 9 to 12 after a read frame with a ReadBlock of `length` bytes.
void countReadFrame(PortState& ps, std::int32_t length);

// Writes the names of counters 4 to 12 into the record's name pointers.
void writeCounterNames(StatisticsRecord& stats);
// Command 14: copies the record out; with `reset`, zeroes the counters afterwards.
void copyStatistics(PortState& ps, void* out, bool reset);

// Trace modes.
constexpr std::uint8_t kTraceAll = 0;
constexpr std::uint8_t kTraceNotReads = 1;

// Calls the channel's TraceFunction, if any.
void traceFrame(const PortState& ps, const char* title, const std::uint8_t* bytes,
                std::int32_t length);
// Title followed by a number in lower-case hexadecimal ("Response 102").
void traceFrameWithCode(const PortState& ps, const char* title, std::int32_t code,
                        const std::uint8_t* bytes, std::int32_t length);

}  // namespace zelk
