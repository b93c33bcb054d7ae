// A 256 KiB program download (OrvanSendProgram) to the RTU simulator in process, over a lent
// channel and over an emulated serial port, on the virtual clock (the waits of the program stop
// and start and the sector erases take no real time). Prints the exchanges sent against the
// minimum (one per 128-byte block plus the fixed steps: program stop, clock, loader status, flash
// codes, program start, one running-bit read) and the CPU time per block of the whole process
// (library and simulator together).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "library/shared_section.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"
#include "platform/testing/fake_serial_port.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "rtu_sim/emulated_port.h"
#include "rtu_sim/flash_state.h"
#include "rtu_sim/lent_channel.h"

namespace {

// Sends the same program image several times over two transports and checks that the simulated
// flash ends up holding it. main puts the virtual clock and UI sink in place, attaches the library
// and builds the image; Download() then resets the station, times one transfer and compares the
// flash, and Report() sums up the runs of a transport. Both transports reach the same simulated
// station, so that reset is what makes the runs independent. Each transport is set up and removed
// in its own block, the lent channel first.
constexpr std::size_t kImageSize = 256 * 1024;
// 262144 / 128 = 2048 blocks, so with the six fixed steps the minimum printed is 2054 exchanges.
constexpr std::size_t kBlocks = kImageSize / 128;
constexpr std::size_t kFixedSteps = 6;
constexpr int kRuns = 3;
const char kPortName[] = "ZELKBENCHFLASH";

bool AttachLibrary() {
  // The process id keeps the section apart from that of another bench running at the same time.
  const std::string name = "bench-program-download-" + std::to_string(plat::processId());
  void* section = plat::mapSharedSection(name, sizeof(orvan::OrvanSharedSection));
  if (section == nullptr) return false;
  std::memset(section, 0, sizeof(orvan::OrvanSharedSection));
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&AttachLibrary)), name);
  return true;
}

struct Run {
  bool ok;
  std::uint64_t exchanges;
  double cpuSeconds;
  bool imageVerified;
};

Run Download(rtusim::RtuModel& model, ComHandle handle, const std::vector<std::uint8_t>& image) {
  model.withStation(1, [](rtusim::Station& st) {
    // Flash state left by the run before is replaced, so the check at the end cannot rest on an
    // earlier transfer.
    st.state<rtusim::FlashState>() = rtusim::FlashState();
    st.bits[0x6E01] = 1;
  });
  const std::uint64_t before = model.requestsSeen();
  const std::clock_t start = std::clock();
  const OrvanBool ok = OrvanSendProgram(handle, 0, 1, 1, image.data(),
                                        static_cast<std::int32_t>(image.size()), nullptr, 0);
  // Read before the flash is compared, so the check is not part of the CPU time.
  const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  bool verified = false;
  model.withStation(1, [&](rtusim::Station& st) {
    const rtusim::FlashState& f = st.state<rtusim::FlashState>();
    // Compares as many bytes as the image has, from the start of the flash; f.plain must be at
    // least that long.
    verified = std::equal(image.begin(), image.end(), f.plain.begin());
  });
  return Run{ok != 0, model.requestsSeen() - before, cpu, verified};
}

void Report(const char* transport, const std::vector<Run>& runs) {
  std::vector<double> cpu;
  bool ok = true, verified = true;
  for (const Run& r : runs) {
    cpu.push_back(r.cpuSeconds);
    // One failed run or one wrong image marks the whole transport, while the exchange count
    // printed is that of the first run.
    ok = ok && r.ok;
    verified = verified && r.imageVerified;
  }
  std::sort(cpu.begin(), cpu.end());
  // Needs at least one run; with three it is the middle one. A median of 10 ms would be 4.88 us
  // for each of the 2048 blocks.
  const double median = cpu[cpu.size() / 2];
  std::printf(
      "%-14s download %s, image %s; exchanges %llu (minimum %zu = %zu blocks + %zu fixed "
      "steps); CPU %.1f ms per download, %.2f us per block (median of %d)\n",
      transport, ok ? "ok" : "FAILED", verified ? "verified" : "WRONG",
      static_cast<unsigned long long>(runs.front().exchanges), kBlocks + kFixedSteps, kBlocks,
      kFixedSteps, median * 1e3, median * 1e6 / kBlocks, kRuns);
}

}  // namespace

int main() {
  plat::VirtualClock clock;
  plat::setClock(&clock);
  plat::RecordingUiSink ui;
  plat::setUiSink(&ui);
  if (!AttachLibrary()) {
    std::fprintf(stderr, "bench_program_download: no shared section\n");
    return 1;
  }
  std::vector<std::uint8_t> image(kImageSize);
  // Neighbouring bytes differ by 13 modulo 256 (1, 14, 27, ...) and the pattern repeats after 256
  // bytes, so two adjacent 128-byte blocks are never alike and swapping them would show.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);

  rtusim::RtuModel model;
  model.addStation(1);
  {
    rtusim::LentChannel lent(model, 0x4C454E54u);
    const AlternateCommApiSet set = lent.apiSet();
    OrvanSetAlternateCommAPISet(&set);
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(Download(model, lent.handle(), image));
    // The library must let go of the channel before lent is destroyed at the end of this block.
    OrvanSetAlternateCommAPISet(nullptr);
    Report("lent channel", runs);
  }
  {
    // The port is registered under its name first, because OrvanOpenCom is given nothing but that
    // name to find it by.
    std::shared_ptr<rtusim::EmulatedPort> port = rtusim::EmulatedPort::install(kPortName, model);
    const ComHandle handle = OrvanOpenCom(kPortName, 9600, 'N', 8, 1);
    OrvanSetTimeout(handle, 1000);
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(Download(model, handle, image));
    // The handle is closed before the port's name is unregistered, the reverse of the order in
    // which they were set up.
    OrvanCloseCom(handle);
    plat::unregisterFakeSerialPort(kPortName);
    Report("serial port", runs);
  }
  // The sink and the clock are locals of main, so the platform layer's pointers to them are
  // cleared before they go out of scope.
  plat::setUiSink(nullptr);
  plat::setClock(nullptr);
  return 0;
}
