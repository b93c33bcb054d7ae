// The timestamp file's header, offsets, key search and key addition.
#include "history/timestamp_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/files.h"

namespace orvan {
namespace {

constexpr std::size_t kChunkBytes = 4096;  // the work buffer of searches and fills

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: the
// bytes 44 00 00 00 (hex) give 68.
std::uint32_t LoadWord(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreWord(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// a + b and a * b, capped at UINT64_MAX.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The division finds an overflow before the product is formed, and a != 0 guards that division.
// The cap marks "does not fit": ValueOffset turns it into no offset, and TimestampLayoutIsSound
// finds it above its limit.
std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

TimestampHeader HeaderOf(std::uint32_t capacity) {
  TimestampHeader header;
  header.words[0] = kTimestampFormatVersion;
  header.words[1] = kTimestampHeaderSize;
  header.words[2] = 0;
  header.words[3] = capacity;
  header.words[4] = kNewFileValuesPerKey;
  return header;
}

bool WriteNewFile(const std::string& path) {
  // 68 + 2 x 256 = 580 bytes, zeroed: the header and an empty key table. There is no value area
  // yet, because values are stored per key in use.
  std::array<unsigned char, kTimestampHeaderSize + 2 * kNewFileKeyCapacity> bytes{};
  const TimestampHeader header = NewFileHeader();
  for (std::uint32_t i = 0; i < kTimestampHeaderWords; ++i) {
    StoreWord(&bytes[4 * i], header.words[i]);
  }
  plat::BinaryFile file;
  // The flush comes before success is reported, so CreateTimestampFile renames a temporary file
  // only after its content was flushed.
  return file.open(path, plat::FileMode::kCreate) && file.writeAt(0, bytes.data(), bytes.size()) &&
         file.flush();
}

}  // namespace

std::string DirectoryOfFile(const std::string& path) {
  std::size_t cut = path.find_last_of(plat::pathSeparator() == '\\' ? "\\/:" : "/");
  if (cut == std::string::npos) return std::string();
  // A root or drive ("/x", "C:\\x", "C:x") keeps its last character.
  if (cut == 0 || path[cut] == ':' || path[cut - 1] == ':') return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

TimestampHeader NewFileHeader() {
  return HeaderOf(kNewFileKeyCapacity);
}

// With capacity 0 and no keys in use, FindTable finds no entry through this header, though a key
// still counts as 66 values wide.
TimestampHeader MissingFileHeader() {
  return HeaderOf(0);
}

// Higher bits are dropped, so stations 5 and 261 share a key. Station 5 with rtuByte 2 gives
// 0x0205.
std::uint16_t TimestampKey(std::uint32_t station, std::uint32_t rtuByte) {
  return static_cast<std::uint16_t>((station & 0xFFu) | (rtuByte & 0xFFu) << 8);
}

// Widened to 64 bits before the sum, so large words read from a file cannot wrap. A new file gives
// 68 + 512 = 580.
std::uint64_t ValueAreaOffset(const TimestampHeader& header) {
  return static_cast<std::uint64_t>(header.keyTableOffset()) + 2ull * header.keyCapacity();
}

std::optional<std::uint64_t> ValueOffset(const TimestampHeader& header, std::uint64_t keyIndex,
                                         std::uint64_t table) {
  // Tables count from 1; a 0 would make table - 1 wrap around.
  if (table < 1) return std::nullopt;
  // Values lie key by key. In a file of 256 keys and 66 values per key, key index 2 and table 3
  // give index 2 x 66 + 2 = 134 and offset 580 + 536 = 1116.
  const std::uint64_t index =
      SaturatingAdd(SaturatingMultiply(keyIndex, header.valuesPerKey()), table - 1);
  const std::uint64_t offset = SaturatingAdd(ValueAreaOffset(header), SaturatingMultiply(4, index));
  if (offset == UINT64_MAX) return std::nullopt;
  return offset;
}

// Counts the keys in use, not the capacity: a new file with one key added comes to 580 + 4 x 66 =
// 844 bytes.
std::uint64_t LayoutSize(const TimestampHeader& header) {
  const std::uint64_t values =
      SaturatingMultiply(4, SaturatingMultiply(header.keysInUse(), header.valuesPerKey()));
  return SaturatingAdd(ValueAreaOffset(header), values);
}

// Callers rely on more than the size limit here: WriteResized subtracts the header size from the
// key table offset, and it and AddTimestampKey dereference ValueOffset without testing it.
bool TimestampLayoutIsSound(const TimestampHeader& header) {
  return header.keyTableOffset() >= kTimestampHeaderSize &&
         header.keysInUse() <= header.keyCapacity() &&
         LayoutSize(header) <= kMaxTimestampLayoutBytes;
}

bool ReadTimestampHeader(plat::BinaryFile& file, TimestampHeader* header) {
  unsigned char bytes[kTimestampHeaderSize];
  std::size_t done = 0;
  // A short read is refused before any word is stored, so on failure *header keeps what it held.
  if (!file.readAt(0, bytes, sizeof bytes, &done) || done != sizeof bytes) return false;
  for (std::uint32_t i = 0; i < kTimestampHeaderWords; ++i) {
    header->words[i] = LoadWord(&bytes[4 * i]);
  }
  return true;
}

bool WriteTimestampHeader(plat::BinaryFile& file, const TimestampHeader& header) {
  unsigned char bytes[kTimestampHeaderSize];
  for (std::uint32_t i = 0; i < kTimestampHeaderWords; ++i)
    StoreWord(&bytes[4 * i], header.words[i]);
  return file.writeAt(0, bytes, sizeof bytes);
}

bool WriteZeros(plat::BinaryFile& file, std::uint64_t offset, std::uint64_t count) {
  static const unsigned char kZeros[kChunkBytes] = {};
  while (count > 0) {
    // The minimum is taken in 64 bits before narrowing. A count of 10000 is written as 4096, 4096
    // and 1808 bytes.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkBytes));
    if (!file.writeAt(offset, kZeros, piece)) return false;
    offset += piece;
    count -= piece;
  }
  return true;
}

bool WriteFillingGap(plat::BinaryFile& file, std::uint64_t offset, const void* data,
                     std::size_t count) {
  std::uint64_t size = 0;
  if (!file.size(&size)) return false;
  if (offset > size && !WriteZeros(file, size, offset - size)) return false;
  return file.writeAt(offset, data, count);
}

std::optional<std::uint64_t> FindTable(plat::BinaryFile& file, std::uint32_t station,
                                       std::uint32_t rtuByte, std::int64_t table,
                                       const TimestampHeader& header) {
  // table is signed, so zero and negative numbers are refused here, before the cast to unsigned
  // further down.
  if (!file.isOpen() || table < 1 || table > header.valuesPerKey()) return std::nullopt;
  std::uint64_t size = 0;
  if (!file.size(&size)) return std::nullopt;
  // Entries past the key table's capacity or past the end of the file are no keys.
  std::uint64_t keys = std::min(header.keysInUse(), header.keyCapacity());
  const std::uint64_t start = header.keyTableOffset();
  // start is compared first because size - start would wrap for a key table beyond the end of the
  // file. The division drops an odd last byte.
  keys = start >= size ? 0 : std::min(keys, (size - start) / 2);
  const std::uint16_t wanted = TimestampKey(station, rtuByte);
  unsigned char chunk[kChunkBytes];
  for (std::uint64_t i = 0; i < keys;) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(keys - i, sizeof chunk / 2));
    std::size_t done = 0;
    // Fewer than two bytes hold no whole key. Going on would leave i unchanged and the loop would
    // not end.
    if (!file.readAt(start + 2 * i, chunk, 2 * ask, &done) || done < 2) return std::nullopt;
    for (std::size_t j = 0; j < done / 2; ++j) {
      const std::uint16_t key = static_cast<std::uint16_t>(chunk[2 * j] | chunk[2 * j + 1] << 8);
      // i counts the keys of earlier chunks and j those in this one; their sum is the key's index
      // in the value area. The first match wins.
      if (key == wanted) return ValueOffset(header, i + j, static_cast<std::uint64_t>(table));
    }
    // Advances by the whole keys received, so after a short read the next one starts at the first
    // key not yet compared.
    i += done / 2;
  }
  return std::nullopt;
}

void CreateTimestampFile(const std::string& path) {
  // Written completely under a temporary name beside the file and then renamed into place, so a
  // process that dies meanwhile leaves no file cut short; without a temporary name, in place.
  const std::string temporary =
      plat::processTempFileName(DirectoryOfFile(path), kTimestampTemporaryPrefix);
  if (!temporary.empty()) {
    if (WriteNewFile(temporary) && plat::replaceFile(temporary, path)) return;
    plat::deleteFile(temporary);
  }
  WriteNewFile(path);
}

// Does not look for an existing entry. The caller must know that the key is absent, since
// FindTable would never reach a second entry for it.
bool AddTimestampKey(const std::string& path, std::uint32_t station, std::uint32_t rtuByte,
                     TimestampHeader* header) {
  // Runs before this function opens the file, because Redimension opens it by name and replaces
  // it. A full table of 256 keys grows to 257.
  if (header->keysInUse() >= header->keyCapacity() &&
      !Redimension(path, header->keyCapacity() + 1, header->valuesPerKey())) {
    return false;
  }
  plat::BinaryFile file;
  TimestampHeader found;
  // Read again because Redimension may have changed the capacity; from here on the file's own
  // header counts, not the caller's.
  if (!file.open(path, plat::FileMode::kUpdate) || !ReadTimestampHeader(file, &found)) return false;
  TimestampHeader grown = found;
  grown.words[2] = found.keysInUse() + 1;
  // The grown layout is checked too: one more key adds 4 x valuesPerKey bytes and may pass the
  // size limit.
  if (!TimestampLayoutIsSound(found) || found.keysInUse() >= found.keyCapacity() ||
      !TimestampLayoutIsSound(grown)) {
    return false;
  }
  // The new key's values, its entry, and last the count that makes it part of the file: a
  // process that dies before the header is written leaves the file as it was.
  const std::uint64_t index = found.keysInUse();
  const std::uint64_t values = *ValueOffset(found, index, 1);
  const std::uint16_t key = TimestampKey(station, rtuByte);
  const unsigned char entry[2] = {static_cast<unsigned char>(key & 0xFF),
                                  static_cast<unsigned char>(key >> 8)};
  std::uint64_t size = 0;
  if (!file.size(&size)) return false;
  if (values > size && !WriteZeros(file, size, values - size)) return false;
  // The row is zeroed even where the file already has bytes, so leftovers there cannot be read as
  // resume times.
  if (!WriteZeros(file, values, 4ull * found.valuesPerKey()) ||
      !WriteFillingGap(file, found.keyTableOffset() + 2 * index, entry, sizeof entry) ||
      !WriteTimestampHeader(file, grown)) {
    return false;
  }
  *header = grown;
  return true;
}

}  // namespace orvan
