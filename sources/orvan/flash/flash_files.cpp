// The flash file store: OrvanCreateFile writes a directory with one entry and the file's data;
// OrvanReadFile finds the entry and reads the data back in pieces of at most 128 bytes.
#include "flash/flash_files.h"

#include <cstring>

#include "flash/flash_write.h"
#include "platform/clock.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

// Stores one named file in the RTU's flash and reads files back by name. Creating builds a
// directory in memory, prepares the flash, then writes the directory and the data behind it.
// Reading looks the name up in the RTU's directory and fetches the data from the offset found
// there. The new directory holds a single entry, so files listed before are no longer found. The
// byte positions used when building an entry and when parsing it must agree.
constexpr std::size_t kEntriesStart = 16;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint32_t kReadPiece = 128;

// Stores the lowest byte first, so 300 (0x012C) with width 2 becomes 2C 01. Higher bytes that do
// not fit the width are dropped, and width must not exceed 4.
void PutLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LittleEndian(const std::uint8_t* at, std::size_t width) {
  std::uint32_t value = 0;
  // Runs from the last byte down, so 2C 01 gives 0x01 and then 0x012C, which is 300.
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

// Bytes of name that count: up to its first NUL, at most 8.
std::size_t NameLength(const char* name) {
  // The bound is tested before the character is read, so a name of 8 or more characters needs no
  // NUL within the first 8.
  std::size_t n = 0;
  while (n < kFileNameSize && name[n] != '\0') ++n;
  return n;
}

// An entry is 16 bytes: name at 0, length at 8, data offset at 10, time at 12. With 16 bytes in
// front, 7 slots end exactly at byte 128.
void BuildDirectory(const char* name, std::uint16_t length, std::uint32_t time,
                    std::uint8_t* directory) {
  // Clearing first pads a short name with NULs, which EntryNameIs relies on to find the name's
  // end.
  std::memset(directory, 0, kFileDirectorySize);
  PutLittleEndian(directory, kFileDirectoryMagic, 4);
  directory[4] = kFileDirectoryVersion;
  directory[5] = 1;  // entries in use
  directory[6] = kFileDirectorySlots;
  std::uint8_t* entry = directory + kEntriesStart;
  std::memcpy(entry, name, NameLength(name));
  PutLittleEndian(entry + 8, length, 2);
  // The data starts right behind the directory, at offset 128, which must match the address
  // CreateFlashFile writes it to.
  PutLittleEndian(entry + 10, kFileDirectorySize, 2);
  PutLittleEndian(entry + 12, time, 4);
}

bool EntryNameIs(const std::uint8_t* entry, const char* name) {
  const std::size_t n = NameLength(name);
  if (std::memcmp(entry, name, n) != 0) return false;
  // Refuses a mere prefix: LOG equals the first three bytes of an entry LOGS, but the S after them
  // is not a NUL. A name of 8 characters has no terminator to look for.
  return n == kFileNameSize || entry[n] == '\0';
}

}  // namespace

Status FindFileEntry(ComHandle handle, std::uint32_t station, const char* name, FileEntry* entry,
                     OrvanBool checkCarrier) {
  std::uint8_t directory[kFileDirectorySize];
  const Status read =
      ReadMemory(handle, station, 0, kFileAreaSegment, kFileDirectorySize, directory, checkCarrier);
  if (read != kOk) return read;
  const std::uint8_t inUse = directory[5];
  if (LittleEndian(directory, 4) != kFileDirectoryMagic || inUse == 0) return ORVAN_E_NOT_FOUND;
  // The count comes from the RTU, so it is capped: a count of 200 examines 7 slots and stays
  // inside the 128 bytes read.
  const std::uint8_t slots = inUse < kFileDirectorySlots ? inUse : kFileDirectorySlots;
  for (std::uint8_t i = 0; i < slots; ++i) {
    const std::uint8_t* e = directory + kEntriesStart + kEntrySize * i;
    if (!EntryNameIs(e, name)) continue;
    FileEntry found;
    found.length = static_cast<std::uint16_t>(LittleEndian(e + 8, 2));
    found.offset = static_cast<std::uint16_t>(LittleEndian(e + 10, 2));
    found.time = LittleEndian(e + 12, 4);
    // Added in 32 bits, so offset 0xFF00 with length 0x0200 gives 0x10100 and is refused instead
    // of wrapping to 0x0100. Data ending exactly at 0x8000 passes. *entry is written only after
    // this check.
    if (std::uint32_t{found.offset} + found.length > kFileAreaSize) {
      return ORVAN_E_MEMORY_CORRUPTED;
    }
    *entry = found;
    return kOk;
  }
  return ORVAN_E_NOT_FOUND;
}

namespace {

Status CreateFlashFile(ComHandle handle, std::uint32_t station, const char* name,
                       const std::uint8_t* data, std::uint16_t length, OrvanBool checkCarrier) {
  // The longest file, 32000 bytes, ends with the directory at 32128, inside the area's 32768.
  if (length == 0 || length > kLongestFile || name == nullptr || data == nullptr) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  std::uint8_t directory[kFileDirectorySize];
  BuildDirectory(name, length, static_cast<std::uint32_t>(plat::timeNow()), directory);
  // The flash must be prepared before the first write. Device type 0 passes the gate in both
  // services.
  const Status prepared = SendFlashCodes(handle, 0, station, checkCarrier);
  if (prepared != kOk) return prepared;
  const Status listed = WriteToFlash(handle, 0, station, kFileAreaFlashAddress, directory,
                                     kFileDirectorySize, nullptr, checkCarrier);
  if (listed != kOk) return listed;
  return WriteToFlash(handle, 0, station, kFileAreaFlashAddress + kFileDirectorySize, data, length,
                      nullptr, checkCarrier);
}

Status ReadFlashFile(ComHandle handle, std::uint32_t station, const char* name,
                     std::uint8_t* buffer, std::int32_t bufferSize, std::uint32_t* time,
                     std::uint32_t* length, OrvanBool checkCarrier) {
  if (name == nullptr || length == nullptr || bufferSize < 0 ||
      (buffer == nullptr && bufferSize > 0)) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  *length = 0;
  // Both results are cleared before the lookup, so a failed lookup leaves zeros and not old
  // values.
  if (time != nullptr) *time = 0;
  FileEntry entry;
  const Status found = FindFileEntry(handle, station, name, &entry, checkCarrier);
  if (found != kOk) return found;
  *length = entry.length;
  if (time != nullptr) *time = entry.time;
  // A buffer size of 0 asks for the length and time only; *length is then the full file length.
  if (bufferSize == 0) return kOk;
  const std::uint32_t size = static_cast<std::uint32_t>(bufferSize);
  // A file longer than the buffer is cut to it, and *length ends as the bytes copied, not the
  // file's length.
  const std::uint32_t n = entry.length < size ? entry.length : size;
  // With 300 bytes in the file and a buffer of 200, n is 200 and the pieces are 128 and 72 bytes.
  // FindFileEntry has bounded offset plus length by the area, so the 16-bit address below loses
  // nothing.
  for (std::uint32_t k = 0; k < n; k += kReadPiece) {
    const std::uint32_t piece = n - k < kReadPiece ? n - k : kReadPiece;
    const Status read =
        ReadMemory(handle, station, static_cast<std::uint16_t>(entry.offset + k), kFileAreaSegment,
                   static_cast<std::uint8_t>(piece), buffer + k, checkCarrier);
    // Reports the bytes of the pieces already read, which are valid in the buffer.
    if (read != kOk) {
      *length = k;
      return read;
    }
  }
  *length = n;
  return kOk;
}

}  // namespace
}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanCreateFile(ComHandle handle, uint32_t station, const char* name,
                                    const uint8_t* data, uint16_t length, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::CreateFlashFile(handle, station, name, data, length, checkCarrier));
}

OrvanBool ORVAN_API OrvanReadFile(ComHandle handle, uint32_t station, const char* name,
                                  uint8_t* buffer, int32_t bufferSize, uint32_t* time,
                                  uint32_t* length, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadFlashFile(handle, station, name, buffer, bufferSize, time, length, checkCarrier));
}

}  // extern "C"
