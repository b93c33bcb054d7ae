// The history, alarm and acknowledgement commands: they hold every channel's exchange
// (TransferActive) while ZELKMB transfers through the channel bridge, show progress through
// ZELKBG and give the host's BIN directory to ZELKMB. Both block their caller for the whole
// transfer, the final pause included. The exports of zelk/transfer.h call these.
#pragma once

#include <cstdint>

namespace zelk {

constexpr std::uint32_t kPauseAfterTransfer = 2000;
constexpr std::int32_t kHistoryTransfer = 1;
constexpr std::int32_t kAlarmTransfer = 2;

// Kind 1: history tables of the given table kind; kind 2: the alarm stack; any other kind
// transfers nothing but holds, purges and pauses like the others. Returns 1.
std::int32_t transferData(std::int32_t channel, std::int32_t station, std::int32_t kind,
                          std::int32_t table, std::int32_t pause);
// The acknowledgement of the RTU's alarms. Returns 1.
std::int32_t acknowledgeAlarms(std::int32_t channel, std::int32_t station);

}  // namespace zelk
