// The protocol directory file: the layout the tool accepts, the search for the ZELK record, and
// its rewrite in place or its addition at the end.
//
// Accepted layout (offsets from the start of the file, numbers little-endian):
//   bytes 4-7   number of records n (32 bits; an append rewrites bytes 4-5 only, so n < 65535)
//   bytes 8-9   header size 193 (five field descriptors and the 0x0D end mark)
//   bytes 10-11 record size 65
//   byte 192    0x0D
//   from 193    n records of 65 bytes (flag byte and 64 bytes of field data)
//   then        the end-of-file mark 0x1A, or nothing
// Any other file is refused and left untouched. A 0x1A inside a record is record data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protdir {

inline constexpr std::uint32_t kHeaderSize = 193;
inline constexpr std::uint32_t kRecordSize = 65;
inline constexpr std::uint8_t kHeaderEndMark = 0x0D;
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;
inline constexpr std::uint8_t kLiveRecordFlag = 0x20;
// The largest file that can be accepted: 65535 records and the end mark.
inline constexpr std::uint64_t kLargestFile = kHeaderSize + 65535ull * kRecordSize + 1;

struct ProtdirLayout {
  std::uint32_t recordCount = 0;  // from bytes 4-7
  bool hasEndMark = false;        // whether 0x1A follows the last record
};

// The layout of a whole file's bytes, or nullopt when the tool must not change the file.
std::optional<ProtdirLayout> checkLayout(const std::vector<std::uint8_t>& file);

// Index (0 = first record) of the first record whose TAG names the driver.
std::optional<std::uint32_t> findZelkRecord(const std::vector<std::uint8_t>& file,
                                            const ProtdirLayout& layout);

enum class UpdateStatus {
  kRewritten,    // the existing ZELK record was rewritten; the record count is unchanged
  kAppended,     // the ZELK record was added at the end; the record count grew by one
  kRefused,      // the file is not a protocol directory the tool can change; untouched
  kOpenFailed,   // the file could not be opened for reading and writing; untouched
  kReadFailed,   // reading failed; untouched
  kWriteFailed,  // writing failed part way; the file may be half written
};

struct UpdateResult {
  UpdateStatus status = UpdateStatus::kRefused;
  std::uint32_t recordIndex = 0;  // the ZELK record's index (kRewritten, kAppended)
  std::uint32_t recordCount = 0;  // records in the file afterwards (kRewritten, kAppended)
};

// Writes the ZELK record into the file at path: rewrites the first ZELK record in place (flag
// blank, 64 bytes of field data), or adds one where the end mark was (or at the end when there
// is none), writes a new end mark after it and the new count into bytes 4-5.
UpdateResult writeZelkRecord(const std::string& path);

}  // namespace protdir
