// The RTU's flash file store: one 128-byte directory at the start of the file area and, behind
// it, the data of the last file created.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Flash address of the file area for writing (function 0x1D); it is read back as memory segment
// kFileAreaSegment from address 0.
constexpr std::uint32_t kFileAreaFlashAddress = 0x8000;
constexpr std::uint8_t kFileAreaSegment = 0xFE;
// Bytes of the area: the directory and every file's data lie inside it.
constexpr std::uint32_t kFileAreaSize = 0x8000;
constexpr std::uint32_t kFileDirectorySize = 128;
constexpr std::uint32_t kFileDirectoryMagic = 0xD54F92ACu;
constexpr std::uint8_t kFileDirectoryVersion = 1;
constexpr std::uint8_t kFileDirectorySlots = 7;
constexpr std::uint32_t kFileNameSize = 8;
constexpr std::uint32_t kLongestFile = 32000;

// An entry of the directory as the library found it.
struct FileEntry {
  std::uint16_t length = 0;
  std::uint16_t offset = 0;  // of the data from the start of the area
  std::uint32_t time = 0;
};

// Reads the directory from the RTU at station and looks up name (on at most 8 characters,
// stopping at a NUL, case-sensitive) among the entries in use, in slot order. The directory is
// the RTU's and is not trusted: at most the 7 slots are examined, names are compared on their 8
// bytes, and an entry whose data would lie outside the area fails with ORVAN_E_MEMORY_CORRUPTED.
// No directory or no such name: ORVAN_E_NOT_FOUND. A failed read: its error.
Status FindFileEntry(ComHandle handle, std::uint32_t station, const char* name, FileEntry* entry,
                     OrvanBool checkCarrier);

}  // namespace orvan
