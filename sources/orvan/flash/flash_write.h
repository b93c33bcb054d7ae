// Flash blocks: the sizes and fill shared by the flash writes and the file store.
#pragma once

#include <cstdint>

namespace orvan {

// Data bytes of one flash write frame.
constexpr std::uint32_t kFlashBlockSize = 128;
// A sector starts at every multiple of this address.
constexpr std::uint32_t kFlashSectorSize = 0x4000;
// The bytes of a final block beyond the end of the data: the erased state of flash, so the
// padding leaves those bytes as the sector erase left them.
constexpr std::uint8_t kFlashFill = 0xFF;

}  // namespace orvan
