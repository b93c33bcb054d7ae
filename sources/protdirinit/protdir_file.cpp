// The protocol directory file: layout check, search for the ZELK record, rewrite or append.
#include "protdir_file.h"

#include <algorithm>
#include <fstream>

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
std::optional<std::vector<std::uint8_t>> readAll(std::fstream& f, bool* tooLarge) {
  *tooLarge = false;
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(size) > kLargestFile) {
    *tooLarge = true;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  f.seekg(0, std::ios::beg);
  if (!bytes.empty() &&
      !f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::nullopt;
  }
  return bytes;
}

bool writeAt(std::fstream& f, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  f.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Closes the file; false when the last buffered bytes could not be written.
bool closeFile(std::fstream& f) {
  f.close();
  return !f.fail();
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
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f.is_open()) {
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
