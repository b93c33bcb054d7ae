// Allocations per exchange after warm-up, counted by the program's own allocator (operator new
// and malloc/calloc/realloc): Orvan's OrvanJBusRequest (a read of 10 registers) on a serial pty,
// on Modbus/TCP to the simulator's TCP front end and on a lent channel; ZELK's whole cycle
// (single-register reads) under the I/O server stand-in in deterministic mode. Each allocation's
// call stack is kept and put down to the first frame outside the C and C++ runtimes, so the
// figures split into the library's own (liborvan.so, libzelk.so) and the rest (the simulator and
// the stand-in in this program); the library's sites are printed as module+offset for
// addr2line -e.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_support.h"
#include "iohost/host.h"
#include "iohost/rtu_sim_peer.h"
#include "orvan.h"
#include "platform/testing/virtual_clock.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/lent_channel.h"

namespace {

constexpr int kWarmUp = 200;
constexpr int kCounted = 100;

// Counts kCounted exchanges after kWarmUp, in the given scope; prints the figures and the sites
// of the library named by module.
bool countExchanges(const char* title, const char* module, bench::CountScope scope,
                    const std::function<bool()>& once) {
  for (int i = 0; i < kWarmUp; ++i) {
    if (!once()) return false;
  }
  bench::markThisThread(true);
  bench::resetAllocationCounts();
  bench::recordAllocationStacks(true);
  bench::setCountScope(scope);
  bool ok = true;
  for (int i = 0; i < kCounted && ok; ++i) ok = once();
  bench::setCountScope(bench::CountScope::kOff);
  bench::recordAllocationStacks(false);
  bench::markThisThread(false);
  if (!ok) return false;
  const bench::AllocationCounts counts = bench::allocationCounts();
  const std::vector<bench::AllocationSite> sites = bench::takeAllocationSites();
  std::uint64_t own = 0, kept = 0;
  for (const bench::AllocationSite& s : sites) {
    kept += s.count;
    if (s.where.rfind(module, 0) == 0) own += s.count;
  }
  std::printf("%s: %.2f allocations per exchange (%.2f new, %.2f malloc); %s's own: %.2f\n", title,
              static_cast<double>(counts.total()) / kCounted,
              static_cast<double>(counts.news) / kCounted,
              static_cast<double>(counts.mallocs) / kCounted, module,
              kept ? static_cast<double>(own) / kCounted : 0.0);
  for (const bench::AllocationSite& s : sites) {
    std::printf("    %6.2f  %s", static_cast<double>(s.count) / kCounted, s.where.c_str());
    for (const std::string& c : s.callers) std::printf("  <- %s", c.c_str());
    std::printf("\n");
  }
  return true;
}

bool orvanOnPty(rtusim::RtuModel& model) {
  rtusim::LineFrontEnd line(model);
  if (!line.openPty()) return false;
  line.start();
  ComHandle h = OrvanOpenCom(line.slaveName().c_str(), 115200, 'N', 8, 1);
  if (h == ORVAN_INVALID_HANDLE) return false;
  OrvanSetTimeout(h, 1000);
  const bool ok = countExchanges("Orvan, serial pty", "liborvan", bench::CountScope::kMarkedThreads,
                                 [&] { return bench::ReadTenRegisters(h); });
  OrvanCloseCom(h);
  line.stop();
  return ok;
}

bool orvanOnTcp(rtusim::RtuModel& model) {
  rtusim::TcpFrontEnd tcp(model, "127.0.0.1", 0);
  if (!tcp.start()) return false;
  const std::string name = "127.0.0.1:" + std::to_string(tcp.port());
  ComHandle h = OrvanOpenCom(name.c_str(), 0, 0, 0, 0);
  if (h == ORVAN_INVALID_HANDLE) return false;
  const bool ok = countExchanges("Orvan, Modbus/TCP", "liborvan", bench::CountScope::kMarkedThreads,
                                 [&] { return bench::ReadTenRegisters(h); });
  OrvanCloseCom(h);
  tcp.stop();
  return ok;
}

bool orvanOnLentChannel(rtusim::RtuModel& model) {
  rtusim::LentChannel lent(model);
  const AlternateCommApiSet set = lent.apiSet();
  OrvanSetAlternateCommAPISet(&set);
  // The simulator runs inside the channel's calls: its allocations are counted too and told
  // apart by their sites.
  const bool ok = countExchanges("Orvan, lent channel (simulator included)", "liborvan",
                                 bench::CountScope::kMarkedThreads,
                                 [&] { return bench::ReadTenRegisters(lent.handle()); });
  OrvanSetAlternateCommAPISet(nullptr);
  return ok;
}

bool zelkCycle() {
  plat::VirtualClock clock;
  rtusim::RtuModel model;
  model.addStation(1);
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  iohost::Host host(options);
  host.addInProcessPort("COM1", std::make_shared<iohost::RtuSimPeer>(model));
  std::string error;
  if (!host.loadDriver("ZELK", &error)) {
    std::fprintf(stderr, "alloc_per_exchange: %s\n", error.c_str());
    return false;
  }
  const int channel = host.openChannel("COM1", 4).channel;
  if (channel < 0) return false;
  auto u = host.openUnit(channel, "1");
  if (!host.waitFor(*u, 10000) || u->status() != 0) return false;
  const int unit = u->record.unit;
  int address = 0;
  // The stand-in and the simulator run in the same calls: their allocations are counted too and
  // told apart by their sites.
  return countExchanges("ZELK cycle under the stand-in (stand-in and simulator included)",
                        "libzelk", bench::CountScope::kAllThreads, [&] {
                          iohost::IoBlock block;
                          block.address = address++ % 100;
                          auto r = host.read(channel, unit, block);
                          return host.waitFor(*r, 10000) && r->status() == 0;
                        });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: alloc_per_exchange\n"
        "Counts allocations per exchange after %d warm-up exchanges (%d counted) for Orvan on a\n"
        "pty, on Modbus/TCP and on a lent channel, and for ZELK's cycle under the I/O server\n"
        "stand-in; prints where they come from (module+offset for addr2line -e). Linux only.\n",
        kWarmUp, kCounted);
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  // The counter sees C allocations too (a library's malloc goes through this program's).
  bench::resetAllocationCounts();
  bench::setCountScope(bench::CountScope::kAllThreads);
  void* volatile probe = std::malloc(16);
  bench::setCountScope(bench::CountScope::kOff);
  std::free(probe);
  if (bench::allocationCounts().mallocs != 1) {
    std::fprintf(stderr, "alloc_per_exchange: malloc is not counted\n");
    return 1;
  }
  rtusim::RtuModel model;
  model.addStation(1);
  bool ok = orvanOnPty(model);
  ok = orvanOnTcp(model) && ok;
  ok = orvanOnLentChannel(model) && ok;
  ok = zelkCycle() && ok;
  if (!ok) std::fprintf(stderr, "alloc_per_exchange: a measurement failed\n");
  return ok ? 0 : 1;
}
