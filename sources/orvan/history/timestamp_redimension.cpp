// Redimension: the timestamp file rewritten with a larger key table or more values per key.
//
// The new file is written completely to a temporary file ("Orvan" prefix) in the directory named
// by TMP when it is set and exists, else in c:\tmp (POSIX: /tmp) when it exists, else in the
// root of the current drive; it is flushed to the disk and then renamed over the timestamp file,
// so the file is at every moment either the old one or the new one. When the temporary directory
// is on another volume than the file, the copy is first copied beside the file under a second
// temporary name and renamed from there.
#include <algorithm>

#include "history/timestamp_layout.h"
#include "library/diagnostic_log.h"
#include "platform/binary_file.h"
#include "platform/files.h"

namespace orvan {
namespace {

constexpr std::size_t kChunkBytes = 4096;

std::string TemporaryDirectory() {
  std::string tmp;
  if (plat::environmentVariable("TMP", &tmp) && !tmp.empty() && plat::directoryExists(tmp)) {
    return tmp;
  }
#if defined(_WIN32)
  const char kFallback[] = "c:\\tmp";
#else
  const char kFallback[] = "/tmp";
#endif
  if (plat::directoryExists(kFallback)) return kFallback;
  return plat::currentDriveRoot();
}

// Copies count bytes from (from, fromOffset) to (to, toOffset); bytes past the end of the source
// count as zeros.
bool CopyRange(plat::BinaryFile& from, std::uint64_t fromOffset, plat::BinaryFile& to,
               std::uint64_t toOffset, std::uint64_t count) {
  unsigned char chunk[kChunkBytes];
  while (count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof chunk));
    std::size_t done = 0;
    if (!from.readAt(fromOffset, chunk, piece, &done)) return false;
    std::fill(chunk + done, chunk + piece, 0);
    if (!to.writeAt(toOffset, chunk, piece)) return false;
    fromOffset += piece;
    toOffset += piece;
    count -= piece;
  }
  return true;
}

// Writes the resized layout of old (header oldHeader) into out.
bool WriteResized(plat::BinaryFile& old, const TimestampHeader& oldHeader, plat::BinaryFile& out,
                  const TimestampHeader& newHeader) {
  const std::uint64_t keyTable = oldHeader.keyTableOffset();
  const std::uint64_t keys = oldHeader.keysInUse();
  if (!WriteTimestampHeader(out, newHeader) ||
      !CopyRange(old, kTimestampHeaderSize, out, kTimestampHeaderSize,
                 keyTable - kTimestampHeaderSize) ||
      !CopyRange(old, keyTable, out, keyTable, 2 * keys) ||
      !WriteZeros(out, keyTable + 2 * keys, 2ull * (newHeader.keyCapacity() - keys))) {
    return false;
  }
  const std::uint64_t kept = std::min(oldHeader.valuesPerKey(), newHeader.valuesPerKey());
  const std::uint64_t added = newHeader.valuesPerKey() - kept;
  for (std::uint64_t i = 0; i < keys; ++i) {
    const std::uint64_t from = *ValueOffset(oldHeader, i, 1);
    const std::uint64_t to = *ValueOffset(newHeader, i, 1);
    if (!CopyRange(old, from, out, to, 4 * kept) || !WriteZeros(out, to + 4 * kept, 4 * added)) {
      return false;
    }
  }
  return out.flush();
}

// Puts the temporary copy in place of the file in one step.
bool ReplaceWithCopy(const std::string& temporary, const std::string& path) {
  if (plat::replaceFile(temporary, path)) return true;
  // Another volume: a copy beside the file, renamed from there.
  const std::string beside =
      plat::processTempFileName(DirectoryOfFile(path), kTimestampTemporaryPrefix);
  if (beside.empty()) return false;
  if (CopyWholeFile(temporary, beside) && plat::replaceFile(beside, path)) {
    plat::deleteFile(temporary);
    return true;
  }
  plat::deleteFile(beside);
  return false;
}

// Writes the temporary copy; its name in *temporary (empty when none was had).
bool WriteTemporaryCopy(const std::string& path, std::uint32_t capacity, std::uint32_t valuesPerKey,
                        std::string* temporary) {
  plat::BinaryFile old;
  TimestampHeader oldHeader;
  if (!old.open(path, plat::FileMode::kRead) || !ReadTimestampHeader(old, &oldHeader)) {
    return false;
  }
  TimestampHeader newHeader = oldHeader;
  newHeader.words[3] = capacity;
  newHeader.words[4] = valuesPerKey;
  // Never through a damaged header, never losing a key, never beyond the size limit.
  if (!TimestampLayoutIsSound(oldHeader) || capacity < oldHeader.keysInUse() ||
      !TimestampLayoutIsSound(newHeader)) {
    return false;
  }
  plat::removeStaleProcessTempFiles(TemporaryDirectory(), kTimestampTemporaryPrefix);
  *temporary = plat::processTempFileName(TemporaryDirectory(), kTimestampTemporaryPrefix);
  if (temporary->empty()) return false;
  plat::BinaryFile out;
  if (out.open(*temporary, plat::FileMode::kCreate) &&
      WriteResized(old, oldHeader, out, newHeader)) {
    return true;
  }
  out.close();
  plat::deleteFile(*temporary);
  temporary->clear();
  return false;
}

}  // namespace

bool CopyWholeFile(const std::string& source, const std::string& target) {
  plat::BinaryFile from;
  plat::BinaryFile to;
  std::uint64_t size = 0;
  return from.open(source, plat::FileMode::kRead) && from.size(&size) &&
         to.open(target, plat::FileMode::kCreate) && CopyRange(from, 0, to, 0, size) && to.flush();
}

bool Redimension(const std::string& path, std::uint32_t capacity, std::uint32_t valuesPerKey) {
  std::string temporary;
  if (!WriteTemporaryCopy(path, capacity, valuesPerKey, &temporary)) {
    LogDiagnostic(kLogErrors, "Error in Redimension(%d,%d).", static_cast<int>(capacity),
                  static_cast<int>(valuesPerKey));
    return false;
  }
  if (!ReplaceWithCopy(temporary, path)) {
    LogDiagnostic(kLogErrors,
                  "Redimension() : Can't rename temporary copy of timestamps file ('%s').",
                  temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace orvan
