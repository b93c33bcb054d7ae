// CPU per exchange of the ZELK driver under the I/O server stand-in's real-time mode as the
// number of busy channels grows (8, 16, 32): one thread per channel queues a read to each of its
// 8 units, waits for them all, and again, against in-process RTU simulators. Each wait is for
// one request; a host that woke every waiter at every completion paid for that once per waiting
// channel, so the cost per exchange grew with the channels.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "rtu_sim/model.h"

namespace {

// With 150 rounds of 8 units a channel makes 1200 exchanges, so a run makes 9600 of them with 8
// channels and 38400 with 32.
constexpr int kUnits = 8;
constexpr int kRounds = 150;
constexpr std::uint32_t kWaitMs = 60000;

struct Figures {
  double cpuUsPerExchange = 0;
  double exchangesPerSecond = 0;
  int failures = 0;
};

// Runs on the channel's own thread. The count behind failures belongs to this thread alone until
// measure() has joined it, so a plain int is enough.
void runChannel(iohost::Host& host, int channel, const std::vector<int>& units, int* failures) {
  iohost::IoBlock block;
  block.count = 2;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<iohost::Request>> reads;
    // The whole round is queued before the first wait, so up to 8 requests of the channel are
    // outstanding together. Waiting inside this loop would measure one request at a time.
    for (int unit : units) reads.push_back(host.read(channel, unit, block));
    for (auto& r : reads) {
      // A wait that runs out and a read that ends with a non-zero status each count as one
      // failure; the status is looked at only after a successful wait.
      if (!host.waitFor(*r, kWaitMs) || r->status() != 0) ++*failures;
    }
  }
}

// Returns false with *error set when the setup fails. Reads that fail during the timed part do not
// make it false: they are added to out->failures and the figures are still filled in.
bool measure(int channels, Figures* out, std::string* error) {
  // Declared before host, so the models are destroyed after it. The unique_ptr keeps each model at
  // one address while the vector grows.
  std::vector<std::unique_ptr<rtusim::RtuModel>> models;
  iohost::HostOptions options;
  options.mode = iohost::Mode::kRealTime;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  for (int ch = 0; ch < channels; ++ch) {
    models.push_back(std::make_unique<rtusim::RtuModel>());
    for (int u = 1; u <= kUnits; ++u) models.back()->addStation(static_cast<std::uint8_t>(u));
    host.addInProcessPort("COM" + std::to_string(ch + 1),
                          std::make_shared<iohost::RtuSimPeer>(*models.back()));
  }
  if (!host.loadDriver("ZELK", error)) return false;
  host.driverInfo()->responseTimeout = 30000;
  std::vector<int> open;
  std::vector<std::vector<int>> units(static_cast<std::size_t>(channels));
  for (int ch = 0; ch < channels; ++ch) {
    const iohost::ChannelOpen c = host.openChannel("COM" + std::to_string(ch + 1), kUnits);
    if (c.channel < 0) return (*error = "a channel did not open", false);
    open.push_back(c.channel);
    for (int u = 1; u <= kUnits; ++u) {
      auto probe = host.openUnit(c.channel, std::to_string(u));
      // Units are opened one after the other before the clocks start, so the probes are not in the
      // figures.
      if (!host.waitFor(*probe, kWaitMs) || probe->status() != 0) {
        return (*error = "a unit probe failed", false);
      }
      units[static_cast<std::size_t>(ch)].push_back(probe->record.unit);
    }
  }
  // Sized once, like units, because the threads hold pointers and references to the elements; a
  // later resize would leave those dangling.
  std::vector<int> failures(static_cast<std::size_t>(channels), 0);
  // std::clock counts the processor time of the whole process, so the host, the driver and the
  // in-process simulators are all included, not just the waiting threads.
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int ch = 0; ch < channels; ++ch) {
    const std::size_t i = static_cast<std::size_t>(ch);
    threads.emplace_back(runChannel, std::ref(host), open[i], std::cref(units[i]), &failures[i]);
  }
  for (std::thread& t : threads) t.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  // Read after the joins and before the channels close, so the closing is left out.
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  for (int channel : open) host.closeChannel(channel);
  // Failed reads count as exchanges too. For 8 channels this is 8 * 8 * 150 = 9600, and 0.48 s of
  // CPU would give 50 us per exchange.
  const double exchanges = static_cast<double>(channels) * kUnits * kRounds;
  out->cpuUsPerExchange = cpu * 1e6 / exchanges;
  out->exchangesPerSecond = exchanges / wall;
  for (int f : failures) out->failures += f;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: bench_iohost_channels\n"
        "Prints the CPU per exchange and the exchanges per second of the ZELK driver under the\n"
        "I/O server stand-in in real time with 8, 16 and 32 busy channels (8 units each, one\n"
        "thread per channel, in-process RTU simulators), and the 32-channel cost against the\n"
        "8-channel one. Needs the ZELK library next to it. Exit status 0 when every read\n"
        "succeeded.\n");
    return std::string(argv[1]) == "--help" ? 0 : 2;
  }
  int status = 0;
  double at8 = 0, at32 = 0;
  for (int channels : {8, 16, 32}) {
    Figures f;
    std::string error;
    if (!measure(channels, &f, &error)) {
      // A failed setup ends the bench at once, while failed reads only turn the exit status to 1
      // and let the larger channel counts run.
      std::fprintf(stderr, "bench_iohost_channels: %d channels: %s\n", channels, error.c_str());
      return 1;
    }
    std::printf("%2d channels: %6.2f us CPU per exchange, %8.0f exchanges/s, %d failed\n", channels,
                f.cpuUsPerExchange, f.exchangesPerSecond, f.failures);
    if (f.failures != 0) status = 1;
    if (channels == 8) at8 = f.cpuUsPerExchange;
    if (channels == 32) at32 = f.cpuUsPerExchange;
  }
  std::printf("CPU per exchange, 32 channels against 8: %.2f x\n", at8 > 0 ? at32 / at8 : 0.0);
  return status;
}
