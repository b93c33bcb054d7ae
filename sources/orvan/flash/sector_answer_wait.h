// A longer wait for one answer: the RTU answers the flash block at a sector start only after the
// sector is erased. The wait is an option of that block's exchanges only, honoured by every kind
// of transport as a longer read time-out of the call; nothing of it outlives them, whatever their
// outcome.
#pragma once

#include <cstdint>

#include "engine/request_engine.h"

namespace orvan {

// How long the answer to a block at a sector start is waited for.
constexpr std::uint32_t kSectorAnswerWaitMs = 3000;

static_assert(kTcpAnswerTimeoutMs >= kSectorAnswerWaitMs,
              "a TCP read already waits long enough for a sector start");

// The options of a block at a sector start: each attempt waits at least kSectorAnswerWaitMs for
// its answer (see ExchangeOptions and docs/orvan-flash.md for what each transport does).
inline ExchangeOptions SectorAnswerOptions() {
  return ExchangeOptions{kSectorAnswerWaitMs};
}

}  // namespace orvan
