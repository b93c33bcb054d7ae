// The layout of the timestamp file and the operations that change it. The caller holds the
// timestamp-file lock around every one of them.
//
//   header     68 bytes, seventeen little-endian 32-bit words (see TimestampHeader)
//   key table  at word 1: word 3 entries of 16 bits, station in the low byte, rtuByte in the high
//   values     at word 1 + 2 x word 3: per key in use, word 4 values (tables 1 .. word 4)
//
// The file is not trusted: every read is bounded by the file's size and by fixed-size buffers,
// offsets are computed without overflow, and nothing is written through a header whose layout is
// not sound (TimestampLayoutIsSound).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/binary_file.h"

namespace orvan {

constexpr std::uint32_t kTimestampHeaderWords = 17;
constexpr std::uint32_t kTimestampHeaderSize = 4 * kTimestampHeaderWords;  // 68
constexpr std::uint32_t kTimestampFormatVersion = 1;
constexpr std::uint32_t kNewFileKeyCapacity = 256;
constexpr std::uint32_t kNewFileValuesPerKey = 66;
// The largest layout (header, key table and values) the library writes or grows a file to:
// 64 MiB, room for 65536 RTUs of 256 tables. A header that describes more is not used to write.
constexpr std::uint64_t kMaxTimestampLayoutBytes = 64u << 20;

struct TimestampHeader {
  std::uint32_t words[kTimestampHeaderWords] = {};

  std::uint32_t keyTableOffset() const { return words[1]; }
  std::uint32_t keysInUse() const { return words[2]; }
  std::uint32_t keyCapacity() const { return words[3]; }
  std::uint32_t valuesPerKey() const { return words[4]; }
};

// The header CreateTimestampFile writes: 1, 68, 0, 256, 66, then zeros.
TimestampHeader NewFileHeader();
// What a missing file counts as: 1, 68, 0, 0, 66, then zeros.
TimestampHeader MissingFileHeader();

// The 16-bit key of an RTU: station in the low byte, rtuByte in the high byte.
std::uint16_t TimestampKey(std::uint32_t station, std::uint32_t rtuByte);

// Offset of the value area (word 1 + 2 x word 3).
std::uint64_t ValueAreaOffset(const TimestampHeader& header);
// Offset of value (key index, table) for table >= 1, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> ValueOffset(const TimestampHeader& header, std::uint64_t keyIndex,
                                         std::uint64_t table);
// The size of the layout the header describes: value area offset + 4 x word 2 x word 4 (capped
// at UINT64_MAX).
std::uint64_t LayoutSize(const TimestampHeader& header);
// True when writing through the header cannot damage the file: the key table starts after the
// header, the keys in use fit in the key table, and the layout is at most
// kMaxTimestampLayoutBytes.
bool TimestampLayoutIsSound(const TimestampHeader& header);

// The 68-byte header at offset 0; false when the file is shorter or cannot be read.
bool ReadTimestampHeader(plat::BinaryFile& file, TimestampHeader* header);
bool WriteTimestampHeader(plat::BinaryFile& file, const TimestampHeader& header);
// Writes count bytes at offset; when offset lies past the end of the file, the gap is first
// filled with zeros (so a value area cut short by a crash reads as zeros).
bool WriteFillingGap(plat::BinaryFile& file, std::uint64_t offset, const void* data,
                     std::size_t count);
// Writes count zero bytes at offset, in fixed-size pieces.
bool WriteZeros(plat::BinaryFile& file, std::uint64_t offset, std::uint64_t count);

// The offset of the value of (station, rtuByte, table), or nothing: no file, table outside
// 1 .. word 4, or no such key among the first min(word 2, word 3) entries that the file holds.
std::optional<std::uint64_t> FindTable(plat::BinaryFile& file, std::uint32_t station,
                                       std::uint32_t rtuByte, std::int64_t table,
                                       const TimestampHeader& header);

// The prefix of the temporary files of the timestamp file: "Orv-<process id>-<n>.TMP" beside
// the file and in the temporary directory (plat::processTempFileName), so that a write finds and
// removes those of a process that was killed while it wrote.
constexpr char kTimestampTemporaryPrefix[] = "Orvan";

// The directory of a file's path, for a file created beside it ("" for a bare name).
std::string DirectoryOfFile(const std::string& path);

// Creates (truncating) the file with a new header and 256 empty keys. A failure shows as the
// failure of the next open.
void CreateTimestampFile(const std::string& path);

// Adds the RTU's key to the file, growing the key table first when it is full. header is the
// one the caller read; it receives the file's header afterwards. False when the key was not
// added (the file is then as it was).
bool AddTimestampKey(const std::string& path, std::uint32_t station, std::uint32_t rtuByte,
                     TimestampHeader* header);

// Copies the whole of source into target (created) and flushes it.
bool CopyWholeFile(const std::string& source, const std::string& target);

// Rewrites the file with capacity keys and valuesPerKey values per key, keeping every key and
// the values of tables 1 .. min(old width, valuesPerKey). The new file is written completely to a
// temporary file and then put in place in one step; on any failure the file is unchanged.
bool Redimension(const std::string& path, std::uint32_t capacity, std::uint32_t valuesPerKey);

}  // namespace orvan
