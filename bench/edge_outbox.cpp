// The edge node's outbox: records stored per second (batches of one table's download), acknowledged
// and purged per second, CPU and bytes (counted and on disk) per record.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_position.h"
#include "history/history_records.h"
#include "outbox/outbox.h"

namespace {

double cpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf("usage: edge_outbox [RECORDS]   (default 200000; a scratch directory in /tmp)\n");
    return 0;
  }
  const long total = argc > 1 ? std::stol(argv[1]) : 200000;
  const std::string dir =
      (std::filesystem::temp_directory_path() / "zelk-edge-outbox-bench").string();
  std::filesystem::remove_all(dir);
  edge::Outbox box;
  std::string why;
  if (!box.open(dir, 0, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  edge::StationConfig st;
  st.name = "station-042";
  const long batch = 500;  // records of one table's download
  double c0 = cpuSeconds(), w0 = wallSeconds();
  for (long done = 0; done < total; done += batch) {
    std::vector<HistoryRecord> h(static_cast<std::size_t>(batch));
    for (long i = 0; i < batch; ++i)
      h[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(1709290800 + done + i),
                                        static_cast<std::uint32_t>(0x00010400 + (i % 64)),
                                        static_cast<std::int32_t>(i)};
    // As the node does it: the new records, and the position over those stored.
    const edge::HistoryPosition position =
        edge::positionOf(box.state(edge::positionKey(st.name, 1), "0"));
    const edge::NewRecords fresh =
        edge::newRecords(st, 1, h.data(), static_cast<std::int32_t>(batch), position);
    std::size_t stored = 0;
    const auto state = [&](std::size_t n) {
      return std::vector<edge::StateUpdate>{
          {edge::positionKey(st.name, 1),
           edge::positionText(edge::positionAfter(position, fresh.history, n))}};
    };
    if (!box.appendWithin(fresh.outbox, state, &stored, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
  }
  const double appendCpu = cpuSeconds() - c0, appendWall = wallSeconds() - w0;
  const edge::OutboxStats full = box.stats();
  std::uintmax_t disk = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) disk += e.file_size();

  c0 = cpuSeconds();
  w0 = wallSeconds();
  long taken = 0;
  for (;;) {
    const auto next = box.oldest(800, {});  // 16 messages of 50 records
    if (next.empty()) break;
    std::vector<std::int64_t> ids;
    for (const auto& r : next) ids.push_back(r.id);
    if (!box.acknowledge(ids, 1000, &why) || !box.purge(2000, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    taken += static_cast<long>(ids.size());
  }
  const double drainCpu = cpuSeconds() - c0, drainWall = wallSeconds() - w0;

  std::printf("records                     %ld\n", total);
  std::printf("append (500 per commit)     %.0f records/s, %.2f us CPU per record\n",
              total / appendWall, appendCpu * 1e6 / total);
  std::printf("read+ack+purge (800 a turn) %.0f records/s, %.2f us CPU per record\n",
              taken / drainWall, drainCpu * 1e6 / taken);
  std::printf("bytes per record            %.1f counted, %.1f on disk (outbox.db + WAL)\n",
              static_cast<double>(full.bytes) / total, static_cast<double>(disk) / total);
  std::filesystem::remove_all(dir);
  return 0;
}
