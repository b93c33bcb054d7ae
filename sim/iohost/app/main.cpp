// zelk-iohost: the I/O server stand-in as a program (see docs/iohost.md).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iohost/host.h"
#include "iohost/report.h"
#include "iohost/scan.h"
#include "iohost/transfer.h"
#include "options.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace {

// The exit statuses of a program ended by a second Ctrl-C or by SIGTERM during a transfer.
constexpr int kStoppedByInterrupt = 130;
constexpr int kStoppedByTermination = 143;
constexpr std::chrono::milliseconds kWatchStep{50};

// Ctrl-C while a transfer runs: the first one lets the transfer finish (the scans stop after the
// one in progress) and says so; a second one, or a request to end, ends the program at once. The
// driver's upload writes a new file beside the old one and puts it in its place only at its end,
// so ending the process before then leaves the previous file as it was; the system closes the
// ports with the process.
class TransferWatch {
 public:
  TransferWatch(const plat::InterruptCounts& counts, iohost::LineOutput& errors)
      : counts_(counts), errors_(errors), thread_([this] { watch(); }) {}
  ~TransferWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    bool told = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_) {
      wake_.wait_for(lock, kWatchStep);
      if (ended_) break;
      const int interrupts = counts_.interrupts.load(), terminations = counts_.terminations.load();
      if (terminations > 0 || interrupts > 1) stopNow(terminations > 0);
      if (interrupts == 1 && !told) {
        errors_.line(
            "zelk-iohost: finishing the transfer (the scans stop); press Ctrl-C again to stop at "
            "once, keeping the previous upload file");
        told = true;
      }
    }
  }

  [[noreturn]] void stopNow(bool terminated) {
    errors_.line(std::string("zelk-iohost: ") + (terminated ? "terminated" : "interrupted again") +
                 ": the transfer stopped before its end; the previous upload file is left as it "
                 "was");
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(terminated ? kStoppedByTermination : kStoppedByInterrupt);
  }

  const plat::InterruptCounts& counts_;
  iohost::LineOutput& errors_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread thread_;
};

// The scans go on (until the transfer ends when no number of scans is given) while the transfer
// runs on a thread of its own; the channel is closed once both have ended.
int runWithTransfer(iohost::Host& host, const iohost_app::ProgramOptions& options,
                    iohost::LineOutput& out, const std::atomic<bool>* interrupted,
                    const plat::InterruptCounts& counts, iohost::LineOutput& errors) {
  iohost::ScanConfig scan = options.scan;
  scan.closeChannel = false;
  iohost::ScanRunner runner(host, scan, out);
  runner.watch(interrupted);
  iohost::TransferRunner transfer(host, options.transferConfig);
  iohost::TransferOutcome result;
  std::thread thread;
  std::unique_ptr<TransferWatch> watch;
  int channel = -1;
  runner.onReady([&](int open) {
    channel = open;
    watch.reset(new TransferWatch(counts, errors));
    thread = std::thread([&, open] {
      result = transfer.run(open);
      if (scan.scans == 0) runner.stop();
    });
  });
  iohost::ScanOutcome outcome = runner.run();
  if (!thread.joinable()) return outcome.status;
  thread.join();
  watch.reset();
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
  // The progress library's line on the terminal goes with the other messages.
  if (options.quiet) plat::setEnvironmentVariable("ZELKBG_QUIET", "1");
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
  static plat::InterruptCounts interrupts;
  plat::setInterruptFlag(&interrupted);
  plat::setInterruptCounts(&interrupts);
  // Every line is flushed as it is written, so that piped output appears as it happens.
  iohost::LineOutput out(&std::cout, options.timestamps, options.csv);
  if (!options.transfer) {
    iohost::ScanRunner runner(host, options.scan, out);
    runner.watch(&interrupted);
    return runner.run().status;
  }
  return runWithTransfer(host, options, out, &interrupted, interrupts, errors);
}
