// Fault injection at the file seam for tests: the n-th counted file operation (write, flush,
// replacement, close) fails, or ends the process as a crash or a power cut would.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file_fault.h"

namespace plat {

// Bits of the operations a countdown counts.
constexpr std::uint32_t fileOperationBit(FileOperation operation) {
  return 1u << static_cast<std::uint32_t>(operation);
}
constexpr std::uint32_t kAllFileOperations =
    fileOperationBit(FileOperation::kWrite) | fileOperationBit(FileOperation::kFlush) |
    fileOperationBit(FileOperation::kReplace) | fileOperationBit(FileOperation::kClose);

// The exit status of a process that a countdown ended.
constexpr int kFileFaultExitStatus = 86;

// Installs the process's file fault hook for its lifetime (one countdown at a time). The n-th
// operation (from 1) of the counted kinds fails once, or ends the process at once without running
// exit handlers or flushing anything (std::_Exit) when endProcess is set. Operations of other
// kinds, and every one after the n-th, run as they are.
class FileFaultCountdown {
 public:
  explicit FileFaultCountdown(std::uint32_t n, std::uint32_t counted = kAllFileOperations,
                              bool endProcess = false, int exitStatus = kFileFaultExitStatus);
  ~FileFaultCountdown();
  FileFaultCountdown(const FileFaultCountdown&) = delete;
  FileFaultCountdown& operator=(const FileFaultCountdown&) = delete;

  // Counted operations seen so far (the failed one included).
  std::uint32_t seen() const { return seen_.load(); }
  // True once the n-th operation has failed.
  bool fired() const { return seen_.load() >= n_; }

 private:
  static bool hook(FileOperation operation);

  const std::uint32_t n_;
  const std::uint32_t counted_;
  const bool endProcess_;
  const int exitStatus_;
  std::atomic<std::uint32_t> seen_{0};
};

}  // namespace plat
