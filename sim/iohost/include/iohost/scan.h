// Polling as the I/O server does it, in either mode: open a channel, open its units, make the
// configured writes, then read every tag once per scan, for a given number of scans or until
// stopped. The zelk-iohost program is this runner with a command line; a test runs it in real
// time for a bounded number of scans (the driver is then called from the host's threads and
// from the runner's), or deterministically on virtual time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/report.h"
#include "iohost/tag.h"

namespace iohost {

struct UnitConfig {
  std::string address;  // the unit's address text (slave address first)
  std::string options;  // the unit's option text ("1" at its end: addresses start at 1)
  std::vector<Tag> tags;
};

struct WriteOrder {
  std::size_t unit = 0;  // index into ScanConfig::units
  Tag tag;
  std::string value;  // value text (see encodeValues)
};

struct ScanConfig {
  std::string port;
  int unitCapacity = 16;
  std::vector<UnitConfig> units;
  std::vector<WriteOrder> writes;
  std::uint32_t scanMs = 1000;  // from the start of one scan to the start of the next
  int scans = 1;                // 0: until stop()
  // Longest wait for one request; 0: from the driver's timing fields.
  std::uint32_t completionTimeoutMs = 0;
  int traceMode = -1;  // the driver's TraceMode for the host's trace capture; -1: no tracing
  bool closeChannel = true;
  // An offline unit (its probe failed, or its requests end with DriverError 22 or 23) is probed
  // again (command 3) at the start of the first scan this long after its last probe ended;
  // 0: never.
  std::uint32_t reprobeIntervalMs = 0;
};

struct TagResult {
  std::size_t unit = 0, tag = 0;
  bool completed = false;
  std::int16_t status = 0;
  std::int32_t error = 0;
  std::string value;
  std::uint64_t startMs = 0;  // host time when the request was made (probes)
  std::uint64_t doneMs = 0;   // host time when the wait for the request ended
};

// Exit statuses of a run (and of the program).
namespace runstatus {
constexpr int kOk = 0;             // every request completed with status 0
constexpr int kUsage = 1;          // the program's command line was refused
constexpr int kNoDriver = 2;       // the driver library could not be loaded
constexpr int kNoChannel = 3;      // the channel could not be opened
constexpr int kRequestFailed = 4;  // a probe, write or read completed with a non-zero status
constexpr int kNoCompletion = 5;   // a request did not complete within its time
}  // namespace runstatus

struct ScanOutcome {
  int status = runstatus::kOk;
  ChannelOpen channel;
  std::vector<TagResult> unitProbes;  // one per unit (tag index unused)
  std::vector<TagResult> reprobes;    // probes of offline units, in order (tag: the scan)
  std::vector<TagResult> writes;
  std::vector<std::vector<TagResult>> scans;
  Statistics statistics;
  bool stopped = false;
};

class ScanRunner {
 public:
  // out: where the run prints what it does, in text (nullptr: silent).
  ScanRunner(Host& host, ScanConfig config, std::ostream* out = nullptr)
      : host_(host), config_(std::move(config)), ownOutput_(out), report_(ownOutput_) {}
  // The lines go to a LineOutput of the caller's (stamps, CSV).
  ScanRunner(Host& host, ScanConfig config, LineOutput& out)
      : host_(host), config_(std::move(config)), ownOutput_(nullptr), report_(out) {}
  ScanOutcome run();
  // From any thread: the run ends after the scan in progress.
  void stop() { stop_.store(true); }
  // A flag that stops the run the same way when it becomes true (an interrupt of the program).
  void watch(const std::atomic<bool>* flag) { watched_ = flag; }
  // Called with the channel once it is open and the units are probed and written, before the
  // first scan (the program starts a transfer there).
  void onReady(std::function<void(int channel)> ready) { ready_ = std::move(ready); }

 private:
  std::uint32_t completionTimeout(std::size_t outstanding);
  TagResult wait(const std::shared_ptr<Request>& request, std::uint32_t timeoutMs);
  void note(ScanOutcome& outcome, const TagResult& result);
  void pause(std::uint32_t ms);
  void openUnits(ScanOutcome& outcome, int channel, std::vector<int>* unitIndex);
  void makeWrites(ScanOutcome& outcome, int channel, const std::vector<int>& unitIndex);
  void scanOnce(ScanOutcome& outcome, int channel, const std::vector<int>& unitIndex, int n);
  TagResult probe(int channel, std::size_t unit, int* index);
  void reprobeDue(ScanOutcome& outcome, int channel, std::vector<int>* unitIndex, int n);
  void noteOffline(const TagResult& result);

  Host& host_;
  ScanConfig config_;
  LineOutput ownOutput_;
  ScanReport report_;
  struct UnitState {
    bool online = false;
    std::uint64_t lastProbeMs = 0;  // when the unit's last probe ended
  };
  std::vector<UnitState> units_;
  bool stopping() const { return stop_.load() || (watched_ != nullptr && watched_->load()); }
  std::atomic<bool> stop_{false};
  const std::atomic<bool>* watched_ = nullptr;
  std::function<void(int)> ready_;
};

}  // namespace iohost
