// Test support for the outbox: a scratch directory, and the writer helper's batches.
#pragma once

#include <string>

namespace edge {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

constexpr int kWriterBatch = 50;  // records per batch of edge_outbox_writer
// The key of record i of a batch: "<batch>/<i>".
std::string writerKey(long batch, int i);
std::string outboxWriterPath();
// The position the writer committed last in dir's outbox (read-only), 0 before its first.
long readPosition(const std::string& dir);

}  // namespace edge
