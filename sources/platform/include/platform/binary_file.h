// Binary files read and written at given offsets (the stdio modes "rb", "r+b" and "w+b").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

enum class FileMode {
  kRead,    // an existing file, for reading
  kUpdate,  // an existing file, for reading and writing
  kCreate,  // created, or truncated when it exists, for reading and writing
};

// One open file. Other processes may open the same file at the same time (Windows: every share
// mode); callers that need exclusive access serialise with a named mutex.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens path, closing the file held before. False with the reason in getLastError()
  // (kErrorFileNotFound or kErrorPathNotFound when it does not exist).
  bool open(const std::string& path, FileMode mode);
  bool isOpen() const;
  void close();

  // Reads up to count bytes at offset; *done receives the number read, fewer than count only at
  // the end of the file. False on an I/O error.
  bool readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done);
  // Writes the count bytes at offset. Writing past the end extends the file; what the gap holds
  // is up to the system, so callers that need zeros write them. False on failure.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t count);
  // The file's current size in bytes.
  bool size(std::uint64_t* bytes);
  // Hands the written bytes to the disk (fsync / FlushFileBuffers).
  bool flush();

 private:
  std::intptr_t native_ = -1;  // POSIX: the descriptor; Windows: the HANDLE value
};

}  // namespace plat
