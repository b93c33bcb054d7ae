// zelk-iohost: the I/O server stand-in as a program (see docs/iohost.md).
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "iohost/report.h"
#include "iohost/scan.h"
#include "iohost/transfer.h"
#include "options.h"
#include "platform/interrupt.h"

namespace {

// The scans go on (until the transfer ends when no number of scans is given) while the transfer
// runs on a thread of its own; the channel is closed once both have ended.
int runWithTransfer(iohost::Host& host, const iohost_app::ProgramOptions& options,
                    iohost::LineOutput& out, const std::atomic<bool>* interrupted) {
  iohost::ScanConfig scan = options.scan;
  scan.closeChannel = false;
  iohost::ScanRunner runner(host, scan, out);
  runner.watch(interrupted);
  iohost::TransferRunner transfer(host, options.transferConfig);
  iohost::TransferOutcome result;
  std::thread thread;
  int channel = -1;
  runner.onReady([&](int open) {
    channel = open;
    thread = std::thread([&, open] {
      result = transfer.run(open);
      if (scan.scans == 0) runner.stop();
    });
  });
  iohost::ScanOutcome outcome = runner.run();
  if (!thread.joinable()) return outcome.status;
  thread.join();
  host.closeChannel(channel);
  iohost::ScanReport(out).transfer(iohost::describe(options.transferConfig, result), result.status,
                                   result.path);
  return result.status != 0 ? result.status : outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  iohost_app::ProgramOptions options;
  std::string error;
  if (!iohost_app::parseCommandLine(args, &options, &error)) {
    std::fprintf(stderr, "zelk-iohost: %s\nTry 'zelk-iohost --help'.\n", error.c_str());
    return iohost::runstatus::kUsage;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? iohost_app::usageText().c_str() : iohost_app::versionText().c_str(),
               stdout);
    return iohost::runstatus::kOk;
  }
  iohost::HostOptions hostOptions;
  hostOptions.mode = iohost::Mode::kRealTime;
  hostOptions.iniPath = options.ini;
  hostOptions.echo = !options.quiet || options.scan.traceMode >= 0;
  // Message boxes, traces, reports and host faults go to stderr, stamped like the output.
  iohost::LineOutput errors(&std::cerr, options.timestamps, false);
  hostOptions.echoLine = [&errors](const std::string& line) { errors.line(line); };
  iohost::Host host(hostOptions);
  host.addSerialPort(options.scan.port, options.device.empty() ? options.scan.port : options.device,
                     options.serial);
  if (!host.loadDriver(options.driver, &error)) {
    std::fprintf(stderr, "zelk-iohost: %s\n", error.c_str());
    return iohost::runstatus::kNoDriver;
  }
  static std::atomic<bool> interrupted{false};
  plat::setInterruptFlag(&interrupted);
  // Every line is flushed as it is written, so that piped output appears as it happens.
  iohost::LineOutput out(&std::cout, options.timestamps, options.csv);
  if (!options.transfer) {
    iohost::ScanRunner runner(host, options.scan, out);
    runner.watch(&interrupted);
    return runner.run().status;
  }
  return runWithTransfer(host, options, out, &interrupted);
}
