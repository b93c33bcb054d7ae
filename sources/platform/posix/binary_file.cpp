// Binary files on POSIX: a descriptor with pread/pwrite.
#include "platform/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errno_map.h"
#include "internal.h"

namespace plat {

// Keeps one descriptor in native_, where a negative value means no file is open. open() fills it,
// close() resets it, and destruction closes whatever is still held. Reads and writes carry their
// own offset, so no file position passes from one call to the next. System-call failures are
// turned from errno into the last-error value; writes, flushes and closes ask the fault hook
// first.
BinaryFile::~BinaryFile() {
  close();
}

// The file held before is closed first, so a failed open leaves the object closed rather than on
// its old file.
bool BinaryFile::open(const std::string& path, FileMode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::kRead:
      flags |= O_RDONLY;
      break;
    case FileMode::kUpdate:
      flags |= O_RDWR;
      break;
    case FileMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    detail::setLastErrorFromErrno();
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // fopen of a directory fails on Windows
    ::close(fd);
    // Set after ::close, which may itself change errno.
    errno = EISDIR;
    detail::setLastErrorFromErrno();
    return false;
  }
  native_ = fd;
  return true;
}

bool BinaryFile::isOpen() const {
  return native_ >= 0;
}

void BinaryFile::close() {
  if (native_ >= 0) {
    detail::fileFaultInjected(FileOperation::kClose);  // a failed close still releases the file
    ::close(static_cast<int>(native_));
  }
  native_ = -1;
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file is still
// success: 4 bytes wanted at offset 8 of a 10-byte file give true with *done = 2, so callers must
// check *done.
bool BinaryFile::readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  if (native_ < 0) {
    errno = EBADF;
    detail::setLastErrorFromErrno();
    return false;
  }
  char* out = static_cast<char*>(buffer);
  while (*done < count) {
    const ssize_t n = pread(static_cast<int>(native_), out + *done, count - *done,
                            static_cast<off_t>(offset + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      detail::setLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;  // end of file
    *done += static_cast<std::size_t>(n);
  }
  return true;
}

// A failure partway leaves the bytes already written in the file, and the caller is not told how
// many.
bool BinaryFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (native_ < 0) {
    errno = EBADF;
    detail::setLastErrorFromErrno();
    return false;
  }
  if (detail::fileFaultInjected(FileOperation::kWrite)) return false;
  const char* in = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = pwrite(static_cast<int>(native_), in + written, count - written,
                             static_cast<off_t>(offset + written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, so one is supplied here.
      if (n == 0) errno = ENOSPC;
      detail::setLastErrorFromErrno();
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool BinaryFile::size(std::uint64_t* bytes) {
  struct stat st {};
  if (native_ < 0 || fstat(static_cast<int>(native_), &st) != 0) {
    // fstat was skipped for a closed file, so errno would be stale.
    if (native_ < 0) errno = EBADF;
    detail::setLastErrorFromErrno();
    return false;
  }
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool BinaryFile::flush() {
  // The hook is asked only for an open file; a closed one falls through to EBADF below.
  if (native_ >= 0 && detail::fileFaultInjected(FileOperation::kFlush)) return false;
  if (native_ < 0 || fsync(static_cast<int>(native_)) != 0) {
    if (native_ < 0) errno = EBADF;
    detail::setLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace plat
