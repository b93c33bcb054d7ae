// The protocol directory file: layout check, search for the ZELK record, rewrite or append.
#include "protdir_file.h"

#include <algorithm>

#include "platform/binary_file.h"
#include "zelk_record.h"

namespace protdir {
namespace {

constexpr std::size_t kRecordCountOffset = 4;
constexpr std::size_t kHeaderSizeOffset = 8;
constexpr std::size_t kRecordSizeOffset = 10;
constexpr std::size_t kHeaderEndOffset = kHeaderSize - 1;

std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

std::uint64_t recordOffset(std::uint32_t index) {
  return kHeaderSize + static_cast<std::uint64_t>(index) * kRecordSize;
}

// The whole file, or nullopt when it cannot be read or is larger than any accepted file (then
// *tooLarge is set).
std::optional<std::vector<std::uint8_t>> readAll(plat::BinaryFile& f, bool* tooLarge) {
  *tooLarge = false;
  std::uint64_t size = 0;
  if (!f.size(&size)) return std::nullopt;
  if (size > kLargestFile) {
    *tooLarge = true;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  if (!bytes.empty() && (!f.readAt(0, bytes.data(), bytes.size(), &done) || done != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

bool writeAt(plat::BinaryFile& f, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  return f.writeAt(offset, bytes.data(), bytes.size());
}

// Hands the written bytes to the disk and closes the file; false when they could not be flushed.
bool closeFile(plat::BinaryFile& f) {
  const bool flushed = f.flush();
  f.close();
  return flushed;
}

// Flag byte and field data of the ZELK record.
// With endMark, the end-of-file mark follows.
std::vector<std::uint8_t> zelkRecordBytes(bool endMark) {
  std::vector<std::uint8_t> bytes(kRecordSize + (endMark ? 1 : 0), kEndOfFileMark);
  bytes[0] = kLiveRecordFlag;
  std::copy(kZelkFieldData, kZelkFieldData + kFieldDataSize, bytes.begin() + 1);
  return bytes;
}

}  // namespace

std::optional<ProtdirLayout> checkLayout(const std::vector<std::uint8_t>& file) {
  if (file.size() < kHeaderSize) return std::nullopt;
  if (le16(file, kRecordSizeOffset) != kRecordSize ||
      le16(file, kHeaderSizeOffset) != kHeaderSize || file[kHeaderEndOffset] != kHeaderEndMark) {
    return std::nullopt;
  }
  ProtdirLayout layout;
  layout.recordCount = le32(file, kRecordCountOffset);
  const std::uint64_t recordsEnd = recordOffset(layout.recordCount);
  if (file.size() == recordsEnd + 1 && file[recordsEnd] == kEndOfFileMark) {
    layout.hasEndMark = true;
  } else if (file.size() != recordsEnd) {
    return std::nullopt;
  }
  return layout;
}

std::optional<std::uint32_t> findZelkRecord(const std::vector<std::uint8_t>& file,
                                            const ProtdirLayout& layout) {
  for (std::uint32_t i = 0; i < layout.recordCount; ++i) {
    const std::uint64_t tagAt = recordOffset(i) + 1;
    if (tagAt + 6 > file.size()) break;  // only for a layout that does not belong to file
    if (tagIsZelk(file.data() + tagAt)) return i;
  }
  return std::nullopt;
}

UpdateResult writeZelkRecord(const std::string& path) {
  UpdateResult result;
  plat::BinaryFile f;
  if (!f.open(path, plat::FileMode::kUpdate)) {
    result.status = UpdateStatus::kOpenFailed;
    return result;
  }
  bool tooLarge = false;
  const auto file = readAll(f, &tooLarge);
  if (!file) {
    result.status = tooLarge ? UpdateStatus::kRefused : UpdateStatus::kReadFailed;
    return result;
  }
  const auto layout = checkLayout(*file);
  if (!layout) return result;  // kRefused
  if (const auto found = findZelkRecord(*file, *layout)) {
    result.recordIndex = *found;
    result.recordCount = layout->recordCount;
    const bool written = writeAt(f, recordOffset(*found), zelkRecordBytes(false)) && closeFile(f);
    result.status = written ? UpdateStatus::kRewritten : UpdateStatus::kWriteFailed;
    return result;
  }
  const std::uint32_t newCount = layout->recordCount + 1;
  if (newCount > 0xFFFFu) return result;  // the count no longer fits in bytes 4-5: kRefused
  const std::vector<std::uint8_t> count{static_cast<std::uint8_t>(newCount & 0xFF),
                                        static_cast<std::uint8_t>(newCount >> 8)};
  result.recordIndex = layout->recordCount;
  result.recordCount = newCount;
  const bool written = writeAt(f, recordOffset(layout->recordCount), zelkRecordBytes(true)) &&
                       writeAt(f, kRecordCountOffset, count) && closeFile(f);
  result.status = written ? UpdateStatus::kAppended : UpdateStatus::kWriteFailed;
  return result;
}

}  // namespace protdir
