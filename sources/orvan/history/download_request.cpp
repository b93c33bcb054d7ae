// A download's request and its per-table results: what the front, the worker and the table
// readers share.
#include "history/download_request.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace orvan {

TableResult* AllocateTableResult(std::uint32_t table, std::uint32_t capacity) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // The product is taken in 64 bits so that a large capacity cannot wrap before the limit check; a
  // capacity of 0 still gives a valid result, the 8-byte header alone.
  const std::uint64_t size =
      sizeof(TableResult) + static_cast<std::uint64_t>(capacity) * sizeof(HistoryRecord);
  if (size > kLimit || size > std::numeric_limits<std::size_t>::max()) return nullptr;
  // Zeroed memory matters: count must read 0 for a callback given this address before the reader
  // stores the final count.
  auto* result = static_cast<TableResult*>(std::calloc(1, static_cast<std::size_t>(size)));
  if (result != nullptr) result->table = table;
  return result;
}

HistoryRecord* RecordsOf(TableResult* result) {
  return reinterpret_cast<HistoryRecord*>(reinterpret_cast<unsigned char*>(result) +
                                          sizeof(TableResult));
}

// Pairs with the calloc of AllocateTableResult; null is accepted and does nothing.
void ReleaseTableResult(TableResult* result) {
  std::free(result);
}

void SendDownloadEvent(const DownloadRequest& request, std::int32_t event, std::int32_t table,
                       std::uint32_t p1, std::uint32_t p2) {
  // The callback runs on the thread that reads the tables, so the download waits until it returns.
  if (request.callback != nullptr) {
    request.callback(request.station, request.rtuByte, event, table, p1, p2);
  }
}

}  // namespace orvan
