// Binary files on Windows: CreateFileA with every share mode, ReadFile/WriteFile at an offset.
#include "platform/binary_file.h"

#include <windows.h>

#include "internal.h"

namespace plat {
namespace {

// Keeps the Win32 handle as an integer in native_, where INVALID_HANDLE_VALUE means closed. Reads
// and writes give each system call its own offset, so no seek comes before them, and they loop
// until the whole count is moved, the file ends or a call fails. Writing, flushing and closing
// first ask the fault hook, which lets tests make them fail.
HANDLE AsHandle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// The chunk one ReadFile/WriteFile call moves (their counts are 32-bit).
constexpr std::size_t kChunk = 1u << 30;

// Splits the 64-bit offset into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

BinaryFile::~BinaryFile() {
  close();
}

bool BinaryFile::open(const std::string& path, FileMode mode) {
  // Releases the file of an earlier open first, so a failed open leaves the object closed and not
  // on the old file.
  close();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode != FileMode::kRead) access |= GENERIC_WRITE;
  if (mode == FileMode::kCreate) disposition = CREATE_ALWAYS;
  HANDLE file =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  native_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool BinaryFile::isOpen() const {
  return AsHandle(native_) != INVALID_HANDLE_VALUE;
}

void BinaryFile::close() {
  if (isOpen()) {
    detail::fileFaultInjected(FileOperation::kClose);  // a failed close still releases the file
    CloseHandle(AsHandle(native_));
  }
  native_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

bool BinaryFile::readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  char* out = static_cast<char*>(buffer);
  while (*done < count) {
    // A request of 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB, which keeps the cast to DWORD
    // lossless.
    const std::size_t ask = count - *done < kChunk ? count - *done : kChunk;
    OVERLAPPED position = At(offset + *done);
    DWORD n = 0;
    if (!ReadFile(AsHandle(native_), out + *done, static_cast<DWORD>(ask), &n, &position)) {
      // With an explicit offset, a read that starts at or past the end fails with this code. It
      // counts as success here, and the caller sees the end by *done being less than count.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (n == 0) break;  // end of file
    *done += n;
  }
  return true;
}

bool BinaryFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Asked once per call and before any byte goes out: an injected failure leaves the file
  // unchanged, and a write of several chunks counts as one operation.
  if (detail::fileFaultInjected(FileOperation::kWrite)) return false;
  const char* in = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < count) {
    const std::size_t ask = count - written < kChunk ? count - written : kChunk;
    OVERLAPPED position = At(offset + written);
    DWORD n = 0;
    if (!WriteFile(AsHandle(native_), in + written, static_cast<DWORD>(ask), &n, &position)) {
      return false;
    }
    // A call that succeeds but moves nothing would repeat this loop forever, so it ends as a full
    // disk.
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    written += n;
  }
  return true;
}

bool BinaryFile::size(std::uint64_t* bytes) {
  LARGE_INTEGER value{};
  if (!isOpen() || !GetFileSizeEx(AsHandle(native_), &value)) {
    // GetFileSizeEx sets the last error itself when it fails; only the closed case, where it is
    // not called, needs one.
    if (!isOpen()) SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *bytes = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool BinaryFile::flush() {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (detail::fileFaultInjected(FileOperation::kFlush)) return false;
  return FlushFileBuffers(AsHandle(native_)) != 0;
}

}  // namespace plat
