// The process-wide communication settings: attempts per request, inter-frame gap and the tick
// count before which the next transmission must not start. One copy per process, no lock: callers
// set them before they start exchanges.
#pragma once

#include <cstdint>

#include "orvan.h"

namespace orvan {

constexpr std::int32_t kDefaultNumberOfRetries = 6;
constexpr std::int32_t kMinNumberOfRetries = 1;
constexpr std::int32_t kMaxNumberOfRetries = 15;

// Back to the values after loading (6 attempts, no gap, next-send time 0, no quiet).
void ResetCommSettings();

std::int32_t NumberOfRetries();
// Sets the attempts per request and gives the previous number; -1 (nothing changed) for a count
// outside kMinNumberOfRetries..kMaxNumberOfRetries.
std::int32_t SetNumberOfRetries(std::int32_t count);
std::uint32_t InterFrameGap();

// Next-send time (a tick count of plat::tickCount()); the request engine reads and arms it.
std::uint32_t NextSendTime();
void SetNextSendTime(std::uint32_t tick);

// The end of the quiet after an exchange with unanswered attempts (a tick count), kept per line
// (the handle of its port or lent channel) and safe for exchanges on several threads. QuietEnd
// gives the end of the quiet in force; EndQuiet clears it once it is over.
void SetQuietEnd(ComHandle handle, std::uint32_t tick);
bool QuietEnd(ComHandle handle, std::uint32_t* tick);
void EndQuiet(ComHandle handle, std::uint32_t tick);

}  // namespace orvan
