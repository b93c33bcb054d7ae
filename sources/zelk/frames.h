// Modbus request frames and read packing: turns a channel's next request into the frame to send,
// packs further pending reads of the same unit into it, and hands each read its slice of the
// response. Runs with the channel's lock held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

// Modbus RTU limits: a request frame of at most 256 bytes with its CRC, at most 246 value bytes
// in a write (123 registers or 1968 coils); a response of at most 255 bytes.
constexpr std::size_t kMaxFrameBytes = 256;
constexpr std::int32_t kMaxWriteValueBytes = 246;
constexpr std::int32_t kMaxResponseBytes = 255;

// The internal command of a bit write into holding registers between its two frames.
constexpr std::uint8_t kCommandBitWrite = 100;

// The byte range of the address space that a request covers.
std::int32_t requestByteOffset(const CommandRecord& r);
std::int32_t requestByteLength(const CommandRecord& r);

// Puts the next frame into txFrame and returns true; returns false when there is nothing to send
// (phase becomes 0) or when the request could not be framed (it is completed with its
// DriverError).
bool buildNextFrame(PortState& ps);

// Gives one read request its data from the response in rxFrame (sets its `error`).
void decodeRead(PortState& ps, CommandRecord& r);

// Records at the head of the ActiveQueue that belong to the frame in flight.
std::int32_t& frameRecordCount(PortState& ps);

}  // namespace zelk
