// The channel bridge: the port of the channel ZELKMB names, lent to Orvan during a transfer
// through four functions shaped like ReadFile, WriteFile, PurgeComm and GetCommModemStatus.
// The exports of zelk/transfer.h call these.
#pragma once

#include <cstdint>

namespace zelk {

// One read of what the port holds, without waiting; 1, or 0 when ZELKMB names no open channel
// (then nothing is read, counted or traced, and *read is 0).
std::int32_t bridgeRead(void* buffer, std::uint32_t wanted, std::uint32_t* read);
// One write, then the WritePause (at least 300 ms) on the platform clock; 1, or 0 when ZELKMB
// names no open channel (nothing sent, no pause, *written 0).
std::int32_t bridgeWrite(const void* bytes, std::uint32_t length, std::uint32_t* written);
// Discards the port buffers of that channel; 1, or 0 when it is not open.
std::int32_t bridgePurge(std::uint32_t channel);
// Writes no status; 1.
std::int32_t bridgeModemStatus(std::uint32_t* status);

}  // namespace zelk
