// ZELK exchange cycle figures, with the I/O server stand-in (deterministic mode) and the RTU
// simulator answering instantly on an in-process port:
// - exchanges per second and CPU time per exchange for single-register reads, the whole cycle
//   (host record, queueing, frame, CRC, port, simulator, receive, whole-frame test, decode,
//   completion);
// - frames sent for a realistic scan of 500 tags over 5 units with gaps, with read packing and
//   with packing disabled (one frame per tag).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/model.h"

namespace {

struct Rig {
  plat::VirtualClock clock;
  rtusim::RtuModel model;
  std::unique_ptr<iohost::Host> host;
  int channel = -1;
  std::vector<int> units;

  bool start(int stations, std::string* error) {
    for (int s = 1; s <= stations; ++s) model.addStation(static_cast<std::uint8_t>(s));
    iohost::HostOptions options;
    options.virtualClock = &clock;
    options.iniPath = "no-such-dir/none.ini";
    host.reset(new iohost::Host(options));
    host->addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model));
    if (!host->loadDriver("ZELK", error)) return false;
    channel = host->openChannel("COM1", 8).channel;
    if (channel < 0) return (*error = "channel did not open", false);
    for (int s = 1; s <= stations; ++s) {
      auto u = host->openUnit(channel, std::to_string(s));
      if (!host->waitFor(*u, 10000) || u->status() != 0) return (*error = "probe failed", false);
      units.push_back(u->record.unit);
    }
    return true;
  }
};

int singleRegisterReads() {
  Rig rig;
  std::string error;
  if (!rig.start(1, &error)) {
    std::fprintf(stderr, "bench_zelk_exchange: %s\n", error.c_str());
    return 1;
  }
  constexpr int kExchanges = 20000;
  iohost::IoBlock block;
  block.count = 1;
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  int failures = 0;
  for (int i = 0; i < kExchanges; ++i) {
    block.address = i % 100;
    auto r = rig.host->read(rig.channel, rig.units[0], block);
    if (!rig.host->waitFor(*r, 10000) || r->status() != 0) ++failures;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  std::printf("single-register reads: %d exchanges, %d failed\n", kExchanges, failures);
  std::printf("  %.0f exchanges/s, %.2f us CPU per exchange (whole cycle, host and simulator)\n",
              kExchanges / wall, cpu * 1e6 / kExchanges);
  return failures == 0 ? 0 : 1;
}

// 100 tags per unit: clusters of neighbouring registers with small gaps, a few far apart, mixed
// sizes (1 register, 2 for reals and longs, 8 for short strings).
std::vector<iohost::IoBlock> scanOfOneUnit(int unit) {
  std::vector<iohost::IoBlock> tags;
  int address = unit * 7;
  for (int i = 0; i < 100; ++i) {
    iohost::IoBlock b;
    b.space = (i % 10 == 9) ? 4 : 3;
    const int kind = (i * 7 + unit) % 6;
    b.count = kind == 5 ? 8 : (kind >= 3 ? 2 : 1);
    b.dataType = kind == 5 ? 7 : (kind == 3 ? 2 : (kind == 4 ? 4 : 1));
    if (i % 25 == 24) address += 400;     // a far block
    address += 1 + (i * 13 + unit) % 12;  // gaps of 0..11 registers
    b.address = address;
    address += b.count;
    tags.push_back(b);
  }
  return tags;
}

int scanFrames(bool packing, std::uint32_t* frames) {
  Rig rig;
  std::string error;
  if (!rig.start(5, &error)) {
    std::fprintf(stderr, "bench_zelk_exchange: %s\n", error.c_str());
    return 1;
  }
  if (!packing) rig.host->driverInfo()->packGap = 0;
  const std::uint32_t before = rig.host->statistics(rig.channel).counters[4];
  std::vector<std::shared_ptr<iohost::Request>> requests;
  for (int u = 0; u < 5; ++u) {
    for (const iohost::IoBlock& b : scanOfOneUnit(u)) {
      requests.push_back(rig.host->read(rig.channel, rig.units[static_cast<std::size_t>(u)], b));
    }
  }
  int failures = 0;
  for (auto& r : requests) {
    if (!rig.host->waitFor(*r, 60000) || r->status() != 0) ++failures;
  }
  *frames = rig.host->statistics(rig.channel).counters[4] - before;
  if (failures != 0) std::fprintf(stderr, "  %d reads failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: bench_zelk_exchange\n"
        "Prints the ZELK driver's exchanges per second and CPU per exchange for single-register\n"
        "reads, and the frames a scan of 500 tags over 5 units takes with and without read\n"
        "packing. Runs the I/O server stand-in and the RTU simulator in-process; needs the ZELK\n"
        "library next to it. Exit status 0 when every read succeeded.\n");
    return std::string(argv[1]) == "--help" ? 0 : 2;
  }
  int status = singleRegisterReads();
  std::uint32_t packed = 0, unpacked = 0;
  status |= scanFrames(true, &packed);
  status |= scanFrames(false, &unpacked);
  std::printf("scan of 500 tags over 5 units: %u frames with packing, %u without\n", packed,
              unpacked);
  return status;
}
