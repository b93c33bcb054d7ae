// The edge node's outbox: records stored per second (batches of one table's download), read in
// the node's messages (one station's oldest records each), acknowledged and purged per second,
// CPU and bytes (counted and on disk) per record.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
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

struct Options {
  long records = 200000;
  int stations = 256;
  long offline = 0;  // records of a station without its birth, older than all the others
};

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stations" && i + 1 < argc)
      o->stations = std::stoi(argv[++i]);
    else if (a == "--offline" && i + 1 < argc)
      o->offline = std::stol(argv[++i]);
    else if (!a.empty() && a[0] != '-')
      o->records = std::stol(a);
    else
      return false;
  }
  return o->records > 0 && o->stations > 0 && o->offline >= 0;
}

// Stores the records: every station's tables recorded at the same moments, 500 records (one
// table's download) per commit.
bool fill(edge::Outbox& box, const Options& o, std::string* why) {
  const long perStation = o.records / o.stations, batch = 500;
  edge::StationConfig offline;
  offline.name = "station-off";
  for (long done = 0; done < o.offline; done += batch) {
    const long n = std::min(batch, o.offline - done);
    std::vector<HistoryRecord> h(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
      h[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(1609459200 + done + i),
                                        0x00010400u, static_cast<std::int32_t>(i)};
    const edge::NewRecords fresh =
        edge::newRecords(offline, 1, h.data(), static_cast<std::int32_t>(n), {});
    if (!box.append(fresh.outbox, {}, why)) return false;
  }
  for (int s = 0; s < o.stations; ++s) {
    edge::StationConfig st;
    char name[32];
    std::snprintf(name, sizeof name, "station-%03d", s);
    st.name = name;
    for (long done = 0; done < perStation; done += batch) {
      const long n = std::min(batch, perStation - done);
      std::vector<HistoryRecord> h(static_cast<std::size_t>(n));
      for (long i = 0; i < n; ++i)
        h[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(1709290800 + done + i),
                                          static_cast<std::uint32_t>(0x00010400 + (i % 64)),
                                          static_cast<std::int32_t>(i)};
      // As the node does it: the new records, and the position over those stored.
      const edge::HistoryPosition position =
          edge::positionOf(box.state(edge::positionKey(st.name, 1), "0"));
      const edge::NewRecords fresh =
          edge::newRecords(st, 1, h.data(), static_cast<std::int32_t>(n), position);
      const auto state = [&](std::size_t stored) {
        return std::vector<edge::StateUpdate>{
            {edge::positionKey(st.name, 1),
             edge::positionText(edge::positionAfter(position, fresh.history, stored))}};
      };
      std::size_t stored = 0;
      if (!box.appendWithin(fresh.outbox, state, &stored, why)) return false;
    }
  }
  return true;
}

// Drains as the node does: turns of 16 messages of at most 50 records of one station, each turn
// acknowledged in one transaction, then the records past the replay window purged (a turn counts
// 10 ms). Returns the records taken and their messages.
long drain(edge::Outbox& box, const Options& o, std::uint64_t windowMs, long* messages,
           std::string* why) {
  std::vector<std::string> born;  // every station but the offline one
  for (int s = 0; s < o.stations; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "station-%03d", s);
    born.push_back(name);
  }
  long taken = 0;
  for (std::uint64_t turn = 1;; ++turn) {
    std::set<std::int64_t> inFlight;
    std::vector<std::int64_t> ids;
    for (int m = 0; m < 16; ++m) {
      const auto run = box.nextRun(50, inFlight, born);
      if (run.empty()) break;
      ++*messages;
      for (const auto& r : run) {
        inFlight.insert(r.id);
        ids.push_back(r.id);
      }
    }
    if (ids.empty()) return taken;
    const std::uint64_t now = 1000000 + turn * 10;
    if (!box.acknowledge(ids, now, why) || !box.purge(now - windowMs, why)) return -1;
    taken += static_cast<long>(ids.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::printf(
        "usage: edge_outbox [RECORDS] [--stations N] [--offline M]\n"
        "  RECORDS (default 200000) spread over N stations (default 256), stored, then read,\n"
        "  acknowledged and purged twice: purged at once, and kept for a 30 s replay window as\n"
        "  the node does (a scratch directory in the temporary directory). --offline: M more\n"
        "  records, older than all, of a station without its birth (they stay).\n"
        "example: edge_outbox 100000 --stations 16 --offline 50000\n");
    return argc > 1 && std::string(argv[1]) == "--help" ? 0 : 1;
  }
  // A directory of this run's own: another run of the bench may share the temporary directory.
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("zelk-edge-outbox-bench-" + std::to_string(std::random_device{}())))
                              .string();
  std::printf(
      "records %ld, %d stations recording at the same moments; %ld older ones of a "
      "station without its birth\n",
      o.records / o.stations * o.stations, o.stations, o.offline);
  for (const std::uint64_t windowMs : {std::uint64_t{0}, std::uint64_t{30000}}) {
    std::filesystem::remove_all(dir);
    edge::Outbox box;
    std::string why;
    if (!box.open(dir, 0, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    double c0 = cpuSeconds(), w0 = wallSeconds();
    if (!fill(box, o, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    const double appendCpu = cpuSeconds() - c0, appendWall = wallSeconds() - w0;
    const edge::OutboxStats full = box.stats();
    std::uintmax_t disk = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) disk += e.file_size();
    const double total = static_cast<double>(full.records);  // the offline station's included

    long messages = 0;
    c0 = cpuSeconds();
    w0 = wallSeconds();
    const long taken = drain(box, o, windowMs, &messages, &why);
    if (taken < 0) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    const double drainCpu = cpuSeconds() - c0, drainWall = wallSeconds() - w0;
    std::printf("acknowledged records %s\n",
                windowMs ? "kept for a 30 s replay window" : "purged at once");
    std::printf("  append (500 per commit)       %.0f records/s, %.2f us CPU per record\n",
                total / appendWall, appendCpu * 1e6 / total);
    std::printf(
        "  read+ack+purge (16 x 50/turn) %.0f records/s, %.2f us CPU per record, %.1f records "
        "per message\n",
        taken / drainWall, drainCpu * 1e6 / taken, static_cast<double>(taken) / messages);
    std::printf("  bytes per record              %.1f counted, %.1f on disk (outbox.db + WAL)\n",
                static_cast<double>(full.bytes) / total, static_cast<double>(disk) / total);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
