// ReadTimestamps and WriteTimestamps: the resume times of an RTU's tables, read from and stored
// into the timestamp file under its lock.
#include <algorithm>

#include "history/timestamp_file.h"
#include "history/timestamp_layout.h"
#include "library/diagnostic_log.h"
#include "platform/binary_file.h"
#include "platform/files.h"

namespace orvan {
namespace {

// Holds the timestamp-file lock for a scope.
class FileLock {
 public:
  FileLock() : held_(LockTimestampFile()) {}
  ~FileLock() {
    if (held_) UnlockTimestampFile();
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

std::uint32_t LoadWord(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads up to count values at offset into values; the number of whole values read.
std::int32_t ReadValues(plat::BinaryFile& file, std::uint64_t offset, std::uint32_t* values,
                        std::int32_t count) {
  unsigned char chunk[4096];
  std::int32_t got = 0;
  while (got < count) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::int64_t>(count - got, sizeof chunk / 4));
    std::size_t done = 0;
    if (!file.readAt(offset + 4ull * got, chunk, 4 * ask, &done)) break;
    for (std::size_t i = 0; i < done / 4; ++i) values[got + i] = LoadWord(&chunk[4 * i]);
    got += static_cast<std::int32_t>(done / 4);
    if (done < 4 * ask) break;  // end of file
  }
  return got;
}

// Writes count values at offset, in table order.
bool WriteValues(plat::BinaryFile& file, std::uint64_t offset, const std::uint32_t* values,
                 std::int32_t count) {
  unsigned char chunk[4096];
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t piece = std::min<std::int32_t>(count - done, sizeof chunk / 4);
    for (std::int32_t i = 0; i < piece; ++i) {
      for (int b = 0; b < 4; ++b) {
        chunk[4 * i + b] = static_cast<unsigned char>(values[done + i] >> (8 * b));
      }
    }
    if (!WriteFillingGap(file, offset + 4ull * done, chunk, 4 * static_cast<std::size_t>(piece))) {
      return false;
    }
    done += piece;
  }
  return true;
}

// Opens the file for update and reads a header that is safe to write through.
bool OpenForUpdate(plat::BinaryFile& file, const std::string& path, TimestampHeader* header) {
  if (!file.open(path, plat::FileMode::kUpdate) || !ReadTimestampHeader(file, header)) {
    return false;
  }
  if (TimestampLayoutIsSound(*header)) return true;
  LogDiagnostic(kLogErrors, "Timestamps file '%s' has an invalid header: not updated.",
                path.c_str());
  file.close();
  return false;
}

// Makes the file at path hold the values: widens it, adds the RTU's key, writes the values and
// flushes them. Used on the working copy of a write that changes the file's layout.
bool UpdateFile(const std::string& path, std::uint32_t station, std::uint32_t rtuByte,
                std::int32_t firstTable, std::int32_t k, const std::uint32_t* values) {
  const std::int64_t lastTable = static_cast<std::int64_t>(firstTable) + k - 1;
  plat::BinaryFile file;
  TimestampHeader header;
  if (!OpenForUpdate(file, path, &header)) return false;
  if (header.valuesPerKey() < lastTable) {
    file.close();
    if (!Redimension(path, header.keyCapacity(), static_cast<std::uint32_t>(lastTable)) ||
        !OpenForUpdate(file, path, &header)) {
      return false;
    }
  }
  std::optional<std::uint64_t> offset = FindTable(file, station, rtuByte, firstTable, header);
  if (!offset) {
    file.close();
    if (!AddTimestampKey(path, station, rtuByte, &header) || !OpenForUpdate(file, path, &header)) {
      return false;
    }
    offset = FindTable(file, station, rtuByte, firstTable, header);
    if (!offset) return false;
  }
  return WriteValues(file, *offset, values, k) && file.flush();
}

// A write that creates the file, widens it or adds a key: made on a copy beside the file (a new
// file when there is none), which then replaces the file in one step. At every moment the file
// is the old one (or absent) or the new one.
bool WriteThroughCopy(const std::string& path, bool exists, std::uint32_t station,
                      std::uint32_t rtuByte, std::int32_t firstTable, std::int32_t k,
                      const std::uint32_t* values) {
  const std::string work =
      plat::processTempFileName(DirectoryOfFile(path), kTimestampTemporaryPrefix);
  if (work.empty()) return false;
  if (exists) {
    if (!CopyWholeFile(path, work)) {
      plat::deleteFile(work);
      return false;
    }
  } else {
    CreateTimestampFile(work);
  }
  if (UpdateFile(work, station, rtuByte, firstTable, k, values) && plat::replaceFile(work, path)) {
    return true;
  }
  plat::deleteFile(work);
  return false;
}

}  // namespace

Status ReadTimestamps(std::uint32_t station, std::uint32_t rtuByte, std::int32_t firstTable,
                      std::int32_t n, std::uint32_t* values, std::int32_t* filled) {
  if (firstTable < 1 || (n > 0 && values == nullptr) || filled == nullptr) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  FileLock lock;
  if (!lock.held()) return SystemStatus();
  const std::string path = TimestampFileName();
  plat::BinaryFile file;
  TimestampHeader header = MissingFileHeader();
  if (file.open(path, plat::FileMode::kRead)) {
    if (!ReadTimestampHeader(file, &header)) return SystemStatus();
  } else if (plat::fileExists(path)) {
    return SystemStatus();  // there, but its header cannot be read
  }
  const std::int64_t width = static_cast<std::int64_t>(header.valuesPerKey()) - firstTable + 1;
  const std::int32_t m =
      static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, width)));
  const std::optional<std::uint64_t> offset = FindTable(file, station, rtuByte, firstTable, header);
  if (offset) {
    *filled = ReadValues(file, *offset, values, m);
  } else {
    std::fill(values, values + m, 0u);
    *filled = m;
  }
  return kOk;
}

Status WriteTimestamps(std::uint32_t station, std::uint32_t rtuByte, std::int32_t firstTable,
                       std::int32_t k, const std::uint32_t* values) {
  if (firstTable < 1 || k < 0 || (k > 0 && values == nullptr)) return ORVAN_E_INVALID_ARGUMENT;
  if (k == 0) return kOk;  // nothing to store
  const std::int64_t lastTable = static_cast<std::int64_t>(firstTable) + k - 1;
  FileLock lock;
  if (!lock.held()) return SystemStatus();
  const std::string path = TimestampFileName();
  // What a writer killed in the middle of a write left beside the file.
  plat::removeStaleProcessTempFiles(DirectoryOfFile(path), kTimestampTemporaryPrefix);
  const bool exists = plat::fileExists(path);
  if (exists) {
    plat::BinaryFile file;
    TimestampHeader header;
    // Not writable or damaged: left alone.
    if (!OpenForUpdate(file, path, &header)) return SystemStatus();
    // The RTU's key is there and wide enough: its values are written in place.
    if (header.valuesPerKey() >= lastTable) {
      const std::optional<std::uint64_t> offset =
          FindTable(file, station, rtuByte, firstTable, header);
      if (offset) return WriteValues(file, *offset, values, k) ? kOk : SystemStatus();
    }
  }
  return WriteThroughCopy(path, exists, station, rtuByte, firstTable, k, values) ? kOk
                                                                                 : SystemStatus();
}

}  // namespace orvan
