// Completing a record: the StatusMap, the host's timing value and the CompletionFunction.
#pragma once

#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

constexpr std::int16_t kStatusUnmapped = 0x2008;
constexpr std::int16_t kStatusFlushed = 0x2002;

// The status word for a DriverError; false when the StatusMap has no entry for it.
bool mapStatus(std::int32_t error, std::int16_t* status);

// The entry's first steps on a record the driver takes: `error`, `status` and `status2` cleared,
// `busy` = 1.
void takeRecord(CommandRecord& record);
// Completes the record with the DriverError already in `error`.
void completeRecord(CommandRecord& record);
// Stores the DriverError and completes.
void failRecord(CommandRecord& record, std::int32_t error);
// Ends a command that does not complete: `busy` = 0, no CompletionFunction.
void releaseRecord(CommandRecord& record);

}  // namespace zelk
