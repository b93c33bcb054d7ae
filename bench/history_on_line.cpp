// A direct history download (OrvanDownloadDB) over a paced pty line at 19200 baud, 8E1: the RTU
// simulator answers at UART timing and a relay sends the requests at UART timing. The RTU holds
// two full chronologies and 12 full sampling tables (about 25 000 records; over this line the
// download has been seen to take the chronologies only, about 7 000). Prints the wall
// time against the line limit (every byte of every request and answer at the line's speed; the
// simulator has no turnaround of its own) and their ratio.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench_support.h"
#include "orvan.h"
#include "paced_relay.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/front_ends.h"

namespace {

constexpr int kEven = 2;
constexpr std::uint32_t kBaud = 19200;
constexpr int kSamplingTables = 12;
constexpr std::uint32_t kOs = bench::kHistoryOs;

// The real tick count and sleeps, and a calendar that starts at 2024-03-01 00:00 UTC, after
// the records the RTU holds.
class HistoryClock : public plat::Clock {
 public:
  std::uint32_t tickCount() override {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - origin_)
                                          .count());
  }
  void sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::int64_t now() override { return 1709251200 + tickCount() / 1000; }

 private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: history_on_line\n"
        "Downloads the history records (up to about 25 000) with OrvanDownloadDB over a paced pty "
        "line at\n"
        "19200 baud 8E1 and prints the wall time against the line limit. Linux only.\n");
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  plat::setTimeZone("UTC0");
  plat::VirtualClock clock(1000, 1709294400);
  plat::ScopedClock useClock(clock);
  rtusim::RtuModel model;
  model.addStation(1);
  model.withStation(1, [](rtusim::Station& st) { bench::FillHistory(st, kSamplingTables, 60); });
  std::atomic<std::uint64_t> bytes{0}, frames{0};
  model.setFrameLog([&](const std::string&, const char*, const std::uint8_t*, std::size_t n) {
    bytes += n;
    ++frames;
  });
  rtusim::LineFrontEnd simulator(model);
  if (!simulator.openPty()) return 1;
  simulator.setPaced(true, kEven);
  simulator.start();
  bench::PacedRelay relay;
  if (!relay.open(simulator.slaveName(), kEven)) return 1;
  ComHandle h = OrvanOpenCom(relay.masterPty().c_str(), kBaud, 'E', 8, 1);
  if (h == ORVAN_INVALID_HANDLE) return 1;
  OrvanSetTimeout(h, 2000);

  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const OrvanBool ok =
      OrvanDownloadDB(h, 0, 1, 0, 1, kOs, ORVAN_DB_ALL_TABLES, 0, nullptr, &records, &count, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  OrvanFree(records);
  OrvanCloseCom(h);
  relay.stop();
  simulator.stop();

  const double charSeconds =
      static_cast<double>(rtusim::characterTimeNs(kBaud, rtusim::bitsPerCharacter(8, kEven, 1))) /
      1e9;
  const double limit = static_cast<double>(bytes.load()) * charSeconds;
  std::printf(
      "history download at %u baud 8E1: %s, %d records, %llu frames (requests and answers), "
      "%llu bytes on the line\n"
      "  wall %.2f s, line limit %.2f s, ratio %.3f; %.2f ms added per exchange\n",
      kBaud, ok ? "ok" : "FAILED", count, static_cast<unsigned long long>(frames.load()),
      static_cast<unsigned long long>(bytes.load()), wall, limit, wall / limit,
      frames ? (wall - limit) * 1e3 / (static_cast<double>(frames.load()) / 2) : 0.0);
  return ok ? 0 : 1;
}
