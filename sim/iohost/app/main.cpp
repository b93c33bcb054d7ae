// zelk-iohost: the I/O server stand-in as a program (see docs/iohost.md).
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/scan.h"
#include "options.h"
#include "platform/interrupt.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  iohost_app::ProgramOptions options;
  std::string error;
  if (!iohost_app::parseCommandLine(args, &options, &error)) {
    std::fprintf(stderr, "zelk-iohost: %s\nTry 'zelk-iohost --help'.\n", error.c_str());
    return iohost::runstatus::kUsage;
  }
  if (options.help) {
    std::fputs(iohost_app::usageText(), stdout);
    return iohost::runstatus::kOk;
  }
  iohost::HostOptions hostOptions;
  hostOptions.mode = iohost::Mode::kRealTime;
  hostOptions.iniPath = options.ini;
  hostOptions.echo = !options.quiet || options.scan.traceMode >= 0;
  iohost::Host host(hostOptions);
  host.addSerialPort(options.scan.port, options.device.empty() ? options.scan.port : options.device,
                     options.serial);
  if (!host.loadDriver(options.driver, &error)) {
    std::fprintf(stderr, "zelk-iohost: %s\n", error.c_str());
    return iohost::runstatus::kNoDriver;
  }
  static std::atomic<bool> interrupted{false};
  plat::setInterruptFlag(&interrupted);
  iohost::ScanRunner runner(host, options.scan, &std::cout);
  runner.watch(&interrupted);
  iohost::ScanOutcome outcome = runner.run();
  std::cout.flush();
  return outcome.status;
}
