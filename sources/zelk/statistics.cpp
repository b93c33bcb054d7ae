// A channel's counters and its frame trace.
#include "statistics.h"

#include <cstdio>
#include <cstring>

namespace zelk {

namespace {

// Keeps a channel's counters inside its PortState, copies them out on request and passes frames to
// the channel's trace callback. The names below start at counter 4, so entry 0 belongs to
// kFramesTransmitted.
constexpr const char* kCounterNames[kCounterNameCount] = {
    "Frames Transmitted",
    "Frames Received",
    "Receive Interrupts",
    "Write Requests",
    "Pack",
    "MaxRead",
    "Read Request",
    "Read Char",
    "Char/Read Req",
};

}  // namespace

void countUp(PortState& ps, Counter c) {
  ++ps.statistics.counters[c];
}

void countReadFrame(PortState& ps, std::int32_t length) {
  std::uint32_t* k = ps.statistics.counters;
  // Frames of 10 and then 5 bytes give 2 frames, 15 bytes, a mean of 7 (integer division) and a
  // largest block of 10.
  k[kReadFrames] += 1;
  k[kReadBytes] += static_cast<std::uint32_t>(length);
  // When counter 10 wraps to 0 the mean is left as it was until the next frame.
  if (k[kReadFrames] != 0) k[kBytesPerReadFrame] = k[kReadBytes] / k[kReadFrames];
  if (static_cast<std::int32_t>(k[kLargestReadBlock]) < length) {
    k[kLargestReadBlock] = static_cast<std::uint32_t>(length);
  }
}

void writeCounterNames(StatisticsRecord& stats) {
  for (int i = 0; i < kCounterNameCount; ++i) stats.names[i] = kCounterNames[i];
}

void copyStatistics(PortState& ps, void* out, bool reset) {
  std::memcpy(out, &ps.statistics, sizeof(StatisticsRecord));
  // Cleared only after the copy, so the caller gets the final counts; the name pointers survive
  // the reset.
  if (reset) std::memset(ps.statistics.counters, 0, sizeof ps.statistics.counters);
}

void traceFrame(const PortState& ps, const char* title, const std::uint8_t* bytes,
                std::int32_t length) {
  if (TraceFunction f = ps.traceFunction) f(title, bytes, static_cast<std::int16_t>(length));
}

void traceFrameWithCode(const PortState& ps, const char* title, std::int32_t code,
                        const std::uint8_t* bytes, std::int32_t length) {
  char text[48];
  // Going through uint32_t keeps a negative code to eight digits where long has 64 bits: -1 prints
  // as ffffffff.
  std::snprintf(text, sizeof text, "%s%lx", title,
                static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
  traceFrame(ps, text, bytes, length);
}

}  // namespace zelk
