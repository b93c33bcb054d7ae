// edge_outbox_writer DIR: appends batches of records to DIR's outbox with their position, and
// removes batch n - 2 once batch n is in, until it is killed (the outbox's kill test).
#include <cstdio>
#include <string>

#include "outbox/outbox.h"
#include "outbox_scratch.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: edge_outbox_writer DIR (writes until killed)\n");
    return 2;
  }
  edge::Outbox box;
  std::string why;
  if (!box.open(argv[1], 0, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  for (long batch = 1;; ++batch) {
    std::vector<edge::OutboxRecord> records(edge::kWriterBatch);
    for (int i = 0; i < edge::kWriterBatch; ++i) {
      records[i].key = edge::writerKey(batch, i);
      records[i].station = "rtu";
      records[i].metric = "History/Chronology/0x00000100";
      records[i].timestampMs = static_cast<std::uint64_t>(batch) * 1000 + i;
    }
    if (!box.append(records, {{"position", std::to_string(batch)}}, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    if (batch > 2) {
      std::vector<std::int64_t> ids;
      for (const edge::OutboxRecord& r : box.oldest(edge::kWriterBatch, {})) ids.push_back(r.id);
      if (!box.remove(ids, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
      }
    }
  }
}
