// Flash blocks: the sizes and fill shared by the flash writes and the file store.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Data bytes of one flash write frame.
constexpr std::uint32_t kFlashBlockSize = 128;
// A sector starts at every multiple of this address.
constexpr std::uint32_t kFlashSectorSize = 0x4000;
// The bytes of a final block beyond the end of the data: the erased state of flash, so the
// padding leaves those bytes as the sector erase left them.
constexpr std::uint8_t kFlashFill = 0xFF;

// OrvanSendFlashCodes: prepares the RTU's flash for writing.
Status SendFlashCodes(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                      OrvanBool checkCarrier);
// OrvanWriteToFlash: length bytes of data at address, in blocks of kFlashBlockSize.
Status WriteToFlash(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                    std::uint32_t address, const std::uint8_t* data, std::int32_t length,
                    ProgressCallback progress, OrvanBool checkCarrier);

}  // namespace orvan
