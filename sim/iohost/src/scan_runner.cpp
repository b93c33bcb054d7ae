// The polling loop of the I/O server stand-in.
#include <cstdio>

#include "iohost/scan.h"
#include "platform/clock.h"

namespace iohost {
namespace {

// DriverError 22 (unit not online) and 23 (put offline after repeated failures).
constexpr std::int32_t kUnitNotOnline = 22;
constexpr std::int32_t kUnitPutOffline = 23;

bool offlineError(std::int32_t error) {
  return error == kUnitNotOnline || error == kUnitPutOffline;
}

}  // namespace

std::uint32_t ScanRunner::completionTimeout(std::size_t outstanding) {
  if (config_.completionTimeoutMs != 0) return config_.completionTimeoutMs;
  // Every request ahead may use all its sends and their time-outs.
  const zelk::DriverInfoBlock* info = host_.driverInfo();
  std::uint32_t retries = info && info->retries > 0 ? static_cast<std::uint32_t>(info->retries) : 0;
  std::uint32_t per =
      (info && info->responseTimeout > 0 ? static_cast<std::uint32_t>(info->responseTimeout)
                                         : 1000u) +
      (info && info->sendDelay > 0 ? static_cast<std::uint32_t>(info->sendDelay) : 0u);
  return (retries + 1) * per * static_cast<std::uint32_t>(outstanding + 1) + 1000u;
}

TagResult ScanRunner::wait(const std::shared_ptr<Request>& request, std::uint32_t timeoutMs) {
  TagResult r;
  r.completed = host_.waitFor(*request, timeoutMs);
  r.doneMs = host_.now();
  if (r.completed) {
    r.status = request->status();
    r.error = request->error();
  }
  return r;
}

void ScanRunner::note(ScanOutcome& outcome, const TagResult& result) {
  int status = !result.completed    ? runstatus::kNoCompletion
               : result.status != 0 ? runstatus::kRequestFailed
                                    : runstatus::kOk;
  if (status > outcome.status) outcome.status = status;
}

void ScanRunner::pause(std::uint32_t ms) {
  if (ms == 0) return;
  if (host_.mode() == Mode::kDeterministic) {
    host_.advance(ms);
    return;
  }
  // Real time: in short steps, so that stop() is seen soon.
  while (ms > 0 && !stopping()) {
    std::uint32_t step = ms < 100 ? ms : 100;
    plat::sleepMs(step);
    ms -= step;
  }
}

TagResult ScanRunner::probe(int channel, std::size_t u, int* index) {
  const UnitConfig& unit = config_.units[u];
  const std::uint64_t start = host_.now();
  auto request = host_.openUnit(channel, unit.address, unit.options);
  TagResult r = wait(request, completionTimeout(0));
  r.startMs = start;
  r.unit = u;
  const bool online = r.completed && r.status == 0;
  // A unit whose probe failed is offline in the driver; its reads go out with index -1 and
  // come back with the driver's error for a unit outside the table.
  *index = online ? request->record.unit : -1;
  units_[u].online = online;
  units_[u].lastProbeMs = r.doneMs;
  return r;
}

void ScanRunner::openUnits(ScanOutcome& outcome, int channel, std::vector<int>* unitIndex) {
  units_.assign(config_.units.size(), UnitState());
  unitIndex->assign(config_.units.size(), -1);
  for (std::size_t u = 0; u < config_.units.size(); ++u) {
    TagResult r = probe(channel, u, &(*unitIndex)[u]);
    note(outcome, r);
    outcome.unitProbes.push_back(r);
    report_.probe(config_.units[u].address, r, false, 0);
  }
}

// An offline unit is probed again once the interval has passed since its last probe, as the
// host's I/O server does, so that an RTU powered up late (or back after a failure) comes online.
void ScanRunner::reprobeDue(ScanOutcome& outcome, int channel, std::vector<int>* unitIndex, int n) {
  if (config_.reprobeIntervalMs == 0) return;
  for (std::size_t u = 0; u < units_.size(); ++u) {
    if (units_[u].online || host_.now() - units_[u].lastProbeMs < config_.reprobeIntervalMs) {
      continue;
    }
    TagResult r = probe(channel, u, &(*unitIndex)[u]);
    r.tag = static_cast<std::size_t>(n);
    outcome.reprobes.push_back(r);
    report_.probe(config_.units[u].address, r, true, n);
  }
}

void ScanRunner::noteOffline(const TagResult& result) {
  if (!result.completed || !offlineError(result.error) || result.unit >= units_.size()) return;
  UnitState& state = units_[result.unit];
  if (state.online) {
    state.online = false;
    state.lastProbeMs = result.doneMs;  // the interval runs from when the host saw it offline
  }
}

void ScanRunner::makeWrites(ScanOutcome& outcome, int channel, const std::vector<int>& unitIndex) {
  for (const WriteOrder& w : config_.writes) {
    TagResult r;
    r.unit = w.unit;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (w.unit >= unitIndex.size() || !encodeValues(w.tag, w.value, &bytes, &error)) {
      r.completed = true;
      r.status = -1;
      report_.writeRefused(w.tag.text, w.value, error);
    } else {
      auto request = host_.write(channel, unitIndex[w.unit], writeBlockOf(w.tag), bytes);
      r = wait(request, completionTimeout(0));
      r.unit = w.unit;
      r.value = w.value;
      report_.write(config_.units[w.unit].address, w.tag.text, w.value, r);
      noteOffline(r);
    }
    note(outcome, r);
    outcome.writes.push_back(r);
  }
}

void ScanRunner::scanOnce(ScanOutcome& outcome, int channel, const std::vector<int>& unitIndex,
                          int n) {
  struct Pending {
    std::size_t unit, tag;
    int firstBit;
    std::shared_ptr<Request> request;
  };
  // Every read of the scan is queued before any is waited for, so the driver can pack them.
  std::vector<Pending> pending;
  for (std::size_t u = 0; u < config_.units.size(); ++u) {
    for (std::size_t t = 0; t < config_.units[u].tags.size(); ++t) {
      Pending p{u, t, 0, nullptr};
      IoBlock block = readBlockOf(config_.units[u].tags[t], &p.firstBit);
      p.request = host_.read(channel, unitIndex[u], block);
      pending.push_back(p);
    }
  }
  std::vector<TagResult> results;
  for (const Pending& p : pending) {
    TagResult r = wait(p.request, completionTimeout(pending.size()));
    r.unit = p.unit;
    r.tag = p.tag;
    const Tag& tag = config_.units[p.unit].tags[p.tag];
    if (r.completed && r.status == 0) {
      r.value = formatValues(tag, p.request->data(), p.request->dataSize(), p.firstBit);
    }
    note(outcome, r);
    noteOffline(r);
    report_.read(n, config_.units[p.unit].address, tag.text, r);
    results.push_back(r);
  }
  outcome.scans.push_back(std::move(results));
}

ScanOutcome ScanRunner::run() {
  ScanOutcome outcome;
  report_.header();
  outcome.channel = host_.openChannel(config_.port, config_.unitCapacity);
  if (outcome.channel.channel < 0) {
    report_.channelFailed(config_.port, outcome.channel.error);
    outcome.status = runstatus::kNoChannel;
    return outcome;
  }
  int channel = outcome.channel.channel;
  if (config_.traceMode >= 0) host_.setTrace(channel, config_.traceMode);
  std::vector<int> unitIndex;
  openUnits(outcome, channel, &unitIndex);
  makeWrites(outcome, channel, unitIndex);
  if (ready_) ready_(channel);
  for (int n = 1; config_.scans == 0 || n <= config_.scans; ++n) {
    reprobeDue(outcome, channel, &unitIndex, n);
    std::uint64_t start = host_.now();
    scanOnce(outcome, channel, unitIndex, n);
    if (stopping()) {
      outcome.stopped = true;
      break;
    }
    if (config_.scans != 0 && n == config_.scans) break;
    std::uint64_t spent = host_.now() - start;
    pause(spent >= config_.scanMs ? 0 : static_cast<std::uint32_t>(config_.scanMs - spent));
    if (stopping()) {
      outcome.stopped = true;
      break;
    }
  }
  outcome.statistics = host_.statistics(channel);
  report_.statistics(outcome.statistics);
  if (config_.closeChannel) host_.closeChannel(channel);
  return outcome;
}

}  // namespace iohost
