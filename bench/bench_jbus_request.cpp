// Requests per second and CPU per exchange of a read of 10 registers (function 3): the library's
// OrvanJBusRequest against libmodbus's own client (modbus_read_registers), in the same run and
// against the same server, in alternating blocks:
//   - over loopback Modbus/TCP against a libmodbus server;
//   - over a pty pair against the RTU simulator.
// The servers run in a child process (this program started with --serve-...), so that the CPU
// time measured here is the client's only.
#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "rtu_sim/front_ends.h"

namespace {

// Times the same ten-register read through OrvanJBusRequest and through libmodbus, over loopback
// TCP and over a pty. The program plays both sides: main either becomes a server, when started
// with a --serve option, or starts itself again as one and measures as the client. benchTcp() and
// benchPty() wait until their server can be reached, let measureBlocks() alternate the two
// clients, stop the server and print the medians. A client must close its connection before the
// next opens one, since the TCP server handles one at a time.
const char kTcpAddress[] = "127.0.0.61";
using Clock = std::chrono::steady_clock;

// The result is the exit status, so main can return it directly: 0 for help on stdout, 2 for bad
// arguments on stderr.
int usage(FILE* out) {
  std::fprintf(out,
               "usage: bench_jbus_request [--blocks N] [--count N] [--tcp-only | --pty-only]\n"
               "  Reads 10 registers again and again with OrvanJBusRequest and with libmodbus's\n"
               "  modbus_read_registers, in N alternating blocks of --count requests (defaults 10\n"
               "  and 2000), over loopback Modbus/TCP against a libmodbus server (%s:502) and\n"
               "  over a pty pair against the RTU simulator. Prints requests per second and CPU\n"
               "  microseconds per exchange (median of the blocks) and the ratios ours/libmodbus\n"
               "  (time per request: at most 1 is the goal).\n"
               "  Exit status 0 when measured, 1 on failure, 2 on bad arguments.\n",
               kTcpAddress);
  return out == stderr ? 2 : 0;
}

// ---- servers (child process) ----

int serveTcp(const std::atomic<bool>& stop) {
  modbus_t* ctx = modbus_new_tcp(kTcpAddress, 502);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
  // Each register holds its own address, as in servePty(), so both servers return the same values.
  for (int i = 0; i < 100; ++i) map->tab_registers[i] = static_cast<std::uint16_t>(i);
  int listener = modbus_tcp_listen(ctx, 4);
  if (listener < 0) return 1;
  std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  while (!stop) {
    // A failed accept goes back to the loop condition, which is where a set stop flag is noticed.
    if (modbus_tcp_accept(ctx, &listener) < 0) continue;
    for (;;) {
      int n = modbus_receive(ctx, query);
      // A negative result means that the client has gone or the connection failed; 0 means a
      // request to be ignored, so nothing is sent and the loop goes on.
      if (n < 0) break;
      if (n > 0) modbus_reply(ctx, query, n, map);
    }
    // Closes the client's connection only. The listener stays open, and the context serves the
    // next accept.
    modbus_close(ctx);
  }
  return 0;
}

int servePty(const char* nameFile, const std::atomic<bool>& stop) {
  rtusim::RtuModel model;
  rtusim::Station& s = model.addStation(1);
  for (int i = 0; i < 100; ++i) s.registers[i] = static_cast<std::uint16_t>(i);
  rtusim::LineFrontEnd line(model);
  if (!line.openPty()) return 1;
  {
    // The inner block closes the stream, which flushes the name to the file before run() takes
    // over; the parent is polling for it.
    std::ofstream out(nameFile);
    out << line.slaveName() << "\n";
  }
  line.run(stop);
  return 0;
}

// ---- clients ----

struct Figures {
  double microsPerRequest;
  double cpuMicrosPerRequest;
};

// The callable is a template parameter, so no std::function call is added to the time of each
// request.
template <typename F>
Figures measure(int count, F&& once) {
  // std::clock counts the CPU time of the whole process, including threads the library may run,
  // but not that of the server's process.
  const std::clock_t cpu0 = std::clock();
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!once()) {
      std::fprintf(stderr, "bench_jbus_request: a request failed\n");
      std::exit(1);
    }
  }
  const double wall = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  const double cpu = 1e6 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  // Totals become averages per request: 2000 requests in 100000 us give 50 us each.
  return {wall / count, cpu / count};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With the default of 10 blocks this is index 5, the upper of the two middle values. An empty
  // vector gives 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

bool libmodbusRead(modbus_t* ctx) {
  std::uint16_t regs[10];
  // libmodbus returns the number of registers read, or -1 on failure, so anything but 10 counts as
  // failed.
  return modbus_read_registers(ctx, 0, 10, regs) == 10;
}

// blocks alternating blocks of count reads each: ours on a handle that openOurs gives (closed
// after its block), then libmodbus's on a context that newTheirs gives (connected here to
// station 1, freed after its block). False when a handle or a connection cannot be had.
template <typename OpenOurs, typename NewTheirs>
bool measureBlocks(int blocks, int count, OpenOurs&& openOurs, NewTheirs&& newTheirs,
                   std::vector<Figures>* ours, std::vector<Figures>* theirs) {
  for (int b = 0; b < blocks; ++b) {
    const ComHandle h = openOurs();
    if (h == ORVAN_INVALID_HANDLE) return false;
    // Opening and closing lie outside measure(), so the figures hold requests only.
    ours->push_back(measure(count, [&] { return bench::ReadTenRegisters(h); }));
    OrvanCloseCom(h);
    modbus_t* ctx = newTheirs();
    if (ctx == nullptr) return false;
    modbus_set_slave(ctx, 1);
    const bool connected = modbus_connect(ctx) == 0;
    if (connected) {
      theirs->push_back(measure(count, [&] { return libmodbusRead(ctx); }));
      modbus_close(ctx);
    }
    // Reached with and without a connection, so the context is freed once on either path before
    // the result is checked.
    modbus_free(ctx);
    if (!connected) return false;
  }
  return true;
}

void report(const char* title, const std::vector<Figures>& ours,
            const std::vector<Figures>& theirs) {
  std::vector<double> ow, oc, tw, tc;
  for (const Figures& f : ours) {
    ow.push_back(f.microsPerRequest);
    oc.push_back(f.cpuMicrosPerRequest);
  }
  for (const Figures& f : theirs) {
    tw.push_back(f.microsPerRequest);
    tc.push_back(f.cpuMicrosPerRequest);
  }
  std::printf("%s\n", title);
  std::printf("                     requests/s   us/request   CPU us/exchange\n");
  // The rate comes from the median time: 50 us per request is shown as 20000 requests per second.
  std::printf("  OrvanJBusRequest   %10.0f   %10.2f   %15.2f\n", 1e6 / median(ow), median(ow),
              median(oc));
  std::printf("  libmodbus          %10.0f   %10.2f   %15.2f\n", 1e6 / median(tw), median(tw),
              median(tc));
  // Ratios of the medians; below 1 means that OrvanJBusRequest took less than libmodbus.
  std::printf("  ratio ours/libmodbus: time %.3f, CPU %.3f\n", median(ow) / median(tw),
              median(oc) / median(tc));
}

plat::Handle startServer(const std::string& self, std::vector<std::string> args) {
  // The program's path goes in as argument 0, so the child finds its --serve option at argv[1],
  // where main looks for it.
  args.insert(args.begin(), self);
  return plat::startProcess(args);
}

void stopServer(plat::Handle p) {
  plat::terminateProcess(p);
  int status = 0;
  // The child's end is awaited before its handle is closed, so that it does not normally run on
  // into the next measurement.
  plat::waitForProcess(p, 5000, &status);
  plat::closeHandle(p);
}

bool benchTcp(const std::string& self, int blocks, int count) {
  plat::Handle server = startServer(self, {"--serve-tcp"});
  std::vector<Figures> ours, theirs;
  // The server needs a moment to listen.
  ComHandle h = ORVAN_INVALID_HANDLE;
  // Opening is tried up to 500 times with 10 ms between tries, so the pauses add up to at most 5
  // seconds.
  for (int i = 0; i < 500 && h == ORVAN_INVALID_HANDLE; ++i) {
    h = OrvanOpenCom(kTcpAddress, 0, 0, 0, 0);
    if (h == ORVAN_INVALID_HANDLE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (h == ORVAN_INVALID_HANDLE) {
    stopServer(server);
    return false;
  }
  // This handle only proved that the server answers. Left open, it would hold the server's single
  // client place and the measured reads would wait.
  OrvanCloseCom(h);
  const bool measured = measureBlocks(
      blocks, count, [] { return OrvanOpenCom(kTcpAddress, 0, 0, 0, 0); },
      [] { return modbus_new_tcp(kTcpAddress, 502); }, &ours, &theirs);
  stopServer(server);
  if (!measured) return false;
  report("Read of 10 registers over loopback Modbus/TCP, libmodbus server:", ours, theirs);
  return true;
}

bool benchPty(const std::string& self, int blocks, int count) {
  const std::string nameFile =
      plat::tempDirectory() + "bench-jbus-pty-" + std::to_string(plat::processId());
  // A file left by an earlier process with the same id would give the name of a pty that is gone.
  std::remove(nameFile.c_str());
  plat::Handle server = startServer(self, {"--serve-pty", nameFile});
  std::string pty;
  // The name is empty while the file is missing or not yet written, so both cases lead to another
  // try.
  for (int i = 0; i < 500 && pty.empty(); ++i) {
    std::ifstream in(nameFile);
    std::getline(in, pty);
    if (pty.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::remove(nameFile.c_str());
  if (pty.empty()) {
    stopServer(server);
    return false;
  }
  std::vector<Figures> ours, theirs;
  const bool measured = measureBlocks(
      blocks, count,
      [&] {
        const ComHandle h = OrvanOpenCom(pty.c_str(), 9600, 'N', 8, 1);
        if (h != ORVAN_INVALID_HANDLE) OrvanSetTimeout(h, 1000);
        return h;
      },
      [&] { return modbus_new_rtu(pty.c_str(), 9600, 'N', 8, 1); }, &ours, &theirs);
  stopServer(server);
  if (!measured) return false;
  report("Read of 10 registers over a pty pair, RTU simulator:", ours, theirs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Static, because the interrupt handling keeps a pointer to the flag while the server runs.
  static std::atomic<bool> stop{false};
  if (argc >= 2 && std::strcmp(argv[1], "--serve-tcp") == 0) {
    plat::setInterruptFlag(&stop);
    return serveTcp(stop);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--serve-pty") == 0) {
    plat::setInterruptFlag(&stop);
    return servePty(argv[2], stop);
  }
  int blocks = 10, count = 2000;
  bool tcp = true, pty = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") return usage(stdout);
    // An option without a value after it fails this test and ends in the usage message.
    if ((a == "--blocks" || a == "--count") && i + 1 < argc) {
      int v = std::atoi(argv[++i]);
      // atoi gives 0 for text that is not a number, so this refuses such text along with zero and
      // negative values.
      if (v <= 0) return usage(stderr);
      (a == "--blocks" ? blocks : count) = v;
    } else if (a == "--tcp-only") {
      pty = false;
    } else if (a == "--pty-only") {
      tcp = false;
    } else {
      return usage(stderr);
    }
  }
  // The path comes from the module that holds usage(), not from argv[0], which may be a bare name
  // that cannot be started from here.
  const std::string self =
      plat::moduleFileName(plat::moduleOfAddress(reinterpret_cast<const void*>(&usage)));
  if (tcp && !benchTcp(self, blocks, count)) {
    std::fprintf(stderr, "bench_jbus_request: the Modbus/TCP measurement failed\n");
    return 1;
  }
  if (pty && !benchPty(self, blocks, count)) {
    std::fprintf(stderr, "bench_jbus_request: the pty measurement failed\n");
    return 1;
  }
  return 0;
}
