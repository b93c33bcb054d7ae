// A whole-chain history upload on virtual time: the I/O server stand-in (deterministic mode)
// loads the built ZELK, which loads ZELKMB, Orvan and the ZELKBG stand-in; the RTU simulator
// answers behind an in-process port. The RTU holds about 10 000 records (both chronologies and
// two sampling tables). Prints the exchanges, the bytes on the line, the virtual time spent in
// the pauses against the time those bytes take on a line at 9600 and 19200 baud (8N1: 10 bits a
// byte), the whole virtual time, and the CPU time per record of the whole process.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "iohost/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/model.h"

namespace {

constexpr int kDigital = 4000;  // 8 bytes each
constexpr int kAnalog = 2000;   // 10 bytes each
constexpr int kSamples = 2000;  // per sampling table, 2 bytes each
constexpr int kPauseMs = 300;

std::string Config() {
  char text[2048];
  std::snprintf(text, sizeof text,
                "[logon 1]\nos_version = 5300\n[memory 1]\nbank 0 0x01D0 = 02\n"
                "[chronology 1]\ntable = digital\nbottom = 0x1000\ntop = 0x%X\n"
                "records = count=%d start=1704067200 period=7 address=0x100 address_step=1 "
                "value=1 value_step=1\n"
                "[chronology 1]\ntable = analog\nbottom = 0x9000\ntop = 0x%X\n"
                "records = count=%d start=1704067203 period=13 address=0x12 value=5 "
                "value_step=3\n"
                "[sampling 1]\ntable = 0\nbank = 1\nbottom = 0x1000\ntop = 0x%X\naddress = 0x210\n"
                "type = 1\nperiod = 60\ngenerate = %d 1 1\nlast_sample_time = 1704200000\n"
                "[sampling 1]\ntable = 1\nbank = 1\nbottom = 0x3000\ntop = 0x%X\naddress = 0x211\n"
                "type = 1\nperiod = 60\ngenerate = %d 7 2\nlast_sample_time = 1704200030\n",
                0x1000 + kDigital * 8 + 8, kDigital, 0x9000 + kAnalog * 10 + 10, kAnalog,
                0x1000 + kSamples * 2 + 2, kSamples, 0x3000 + kSamples * 2 + 2, kSamples);
  return text;
}

}  // namespace

int main() {
  plat::setTimeZone("UTC0");
  rtusim::RtuModel model;
  std::string error;
  if (!rtusim::loadConfigText(Config(), model, &error)) {
    std::fprintf(stderr, "configuration refused: %s\n", error.c_str());
    return 1;
  }
  std::mutex mutex;
  std::size_t requests = 0, bytesIn = 0, bytesOut = 0;
  model.setFrameLog(
      [&](const std::string&, const char* direction, const std::uint8_t*, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::strcmp(direction, "rx") == 0) {
          ++requests;
          bytesIn += size;
        } else {
          bytesOut += size;
        }
      });
  plat::VirtualClock clock;
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  host.addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model));
  if (!host.loadDriver("ZELK", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  iohost::ChannelOpen open = host.openChannel("COM1", 8);
  if (open.channel < 0) {
    std::fprintf(stderr, "no channel (driver error %d)\n", static_cast<int>(open.error));
    return 1;
  }
  iohost::TransferConfig config;
  config.table = 1;
  config.pauseMs = kPauseMs;
  config.setBinDirectory = true;
  config.binDirectory =
      plat::tempDirectory() + "zelk-bench-transfer-" + std::to_string(plat::processId());
  std::filesystem::create_directories(config.binDirectory);
  host.clearSleeps();
  const std::uint32_t startTick = clock.tickCount();
  const std::clock_t startCpu = std::clock();
  const iohost::TransferOutcome outcome = iohost::TransferRunner(host, config).run(open.channel);
  const double cpu = static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC;
  const std::uint32_t virtualMs = clock.tickCount() - startTick;
  if (outcome.status != 0) {
    std::fprintf(stderr, "%s\n", iohost::describe(config, outcome).c_str());
    return 1;
  }
  std::filesystem::remove_all(config.binDirectory);
  std::uint64_t pauses = 0, others = 0;
  for (std::uint32_t ms : host.sleeps()) (ms == kPauseMs || ms == 2000 ? pauses : others) += ms;
  const std::size_t bytes = bytesIn + bytesOut;
  std::printf("history upload, table kind 1, %zu records (%s)\n", outcome.lines,
              outcome.path.c_str());
  std::printf("  exchanges (requests):         %zu (%.1f records each)\n", requests,
              static_cast<double>(outcome.lines) / static_cast<double>(requests));
  std::printf("  bytes on the line:            %zu (%zu to the RTU, %zu back)\n", bytes, bytesIn,
              bytesOut);
  std::printf("  virtual time, whole upload:   %.1f s\n", virtualMs / 1000.0);
  std::printf("  of it in pauses (%d ms after each write, 2000 ms at the end): %.1f s\n", kPauseMs,
              pauses / 1000.0);
  std::printf("  other sleeps (RTU library):   %.1f s\n", others / 1000.0);
  for (int baud : {9600, 19200}) {
    std::printf("  line time at %5d baud:      %.1f s (pauses are %.1f times that)\n", baud,
                bytes * 10.0 / baud, pauses / 1000.0 / (bytes * 10.0 / baud));
  }
  std::printf("  CPU, whole process:           %.3f s, %.2f us per record\n", cpu,
              cpu * 1e6 / static_cast<double>(outcome.lines));
  return 0;
}
