// Test support for the outbox: the writer helper's batches and progress.
#pragma once

#include <string>

namespace edge {

constexpr int kWriterBatch = 50;  // records per batch of edge_outbox_writer
// The key of record i of a batch: "<batch>/<i>".
std::string writerKey(long batch, int i);
std::string outboxWriterPath();
// The position the writer committed last in dir's outbox (read-only), 0 before its first.
long readPosition(const std::string& dir);

}  // namespace edge
