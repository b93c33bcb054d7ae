// The host's life: binding itself as the process's CTRegion, records and their completions.
#include "iohost/host.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "event_driven_clock.h"
#include "host_channel.h"
#include "host_parts.h"

namespace iohost {
namespace {

std::atomic<Host*> currentHost{nullptr};

bool completesLater(std::uint8_t command) {
  switch (command) {
    case 3:
    case 4:
    case 5:
    case 17:
    case 20:
    case 21:
      return true;
    default:
      return false;
  }
}

}  // namespace

Request::Request(std::uint8_t command, std::size_t dataSize) : record(), size_(dataSize) {
  if (dataSize > 0) data_.reset(new std::uint8_t[dataSize]());
  record.command = command;
  record.data = data_.get();
}

Host* Host::current() {
  return currentHost.load(std::memory_order_acquire);
}

Host::Host(const HostOptions& options) : options_(options) {
  if (options_.mode == Mode::kDeterministic) {
    if (options_.virtualClock == nullptr) {
      throw std::invalid_argument("a deterministic host needs a virtual clock");
    }
    eventClock_.reset(new EventDrivenClock(
        *options_.virtualClock, [this](std::uint32_t ms) { return sleepThroughEvents(ms); }));
    clockInstall_.reset(new plat::ScopedClock(*eventClock_));
  }
  clock_ = &plat::clock();
  Host* expected = nullptr;
  if (!currentHost.compare_exchange_strong(expected, this)) {
    clockInstall_.reset();
    throw std::logic_error("another host already serves this process");
  }
  ini_.load(options_.iniPath.empty() ? std::string(kIniFileName) : options_.iniPath);
  parts_.reset(new Parts(
      *clock_, options_.mode == Mode::kRealTime,
      [this](const std::string& text) { noteFault(text); },
      [this](std::int16_t handle) { deliverNotification(handle); }));
  installUiSink();
  bindRegion(&regionFunctions());
  if (options_.mode == Mode::kRealTime) {
    parts_->scheduler.start();
    parts_->notifier.start();
  } else {
    sleepsDrive_.store(true);
  }
}

Host::~Host() {
  // No timer or notification reaches the driver once the threads are stopped; then the
  // channels are closed through the driver, then the ports.
  sleepsDrive_.store(false);
  parts_->scheduler.stop();
  parts_->notifier.stop();
  std::vector<int> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : channels_) open.push_back(entry.first);
  }
  for (int channel : open) closeChannel(channel);
  parts_->ports.closeAll();
  parts_->timers.clear();
  bindRegion(nullptr);
  removeUiSink();
  // The driver library stays loaded for the life of the process, as in the I/O server: what
  // its statics hold stays valid, and a later host gets the same module back.
  currentHost.store(nullptr, std::memory_order_release);
  clockInstall_.reset();
}

std::shared_ptr<Request> Host::newRequest(std::uint8_t command, std::size_t dataSize) {
  auto request = std::make_shared<Request>(command, dataSize);
  request->record.completion = hostCompletion;
  return request;
}

std::int32_t Host::call(const std::shared_ptr<Request>& request) {
  if (driver_ == nullptr) {
    noteFault("a record was given to the driver before it was loaded");
    return -1;
  }
  zelk::CommandRecord* record = &request->record;
  std::uint8_t command = zelk::loadCommand(*record);
  // A record still in a queue may only come back to be cancelled (command 7).
  if (command != 7 && parts_->queues.queueOf(record) != nullptr) {
    noteFault("the host refused to reuse a record that is still queued");
    return -1;
  }
  // Command 15 carries the TraceFunction where other records carry their completion.
  bool tracked = command != 15 && record->completion == hostCompletion;
  if (tracked) {
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_[record] = request;
  }
  std::int32_t result = driver_(record);
  request->driverResult_ = result;
  if (tracked && !completesLater(command)) {
    // Answered at once (or never completed, for the commands that end without completion).
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_.erase(record);
  }
  return result;
}

void Host::completed(zelk::CommandRecord* record) {
  std::shared_ptr<Request> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = inFlight_.find(record);
    if (it != inFlight_.end()) {
      request = it->second;
      inFlight_.erase(it);
    }
  }
  if (!request) {
    noteFault("completion of a record that the host has not in flight (command " +
              std::to_string(zelk::loadCommand(*record)) + ")");
    return;
  }
  if (parts_->queues.queueOf(record) != nullptr) {
    noteFault("a record was completed while still in a queue");
  }
  request->status_.store(record->status, std::memory_order_relaxed);
  request->error_.store(record->error, std::memory_order_relaxed);
  {
    // Only the request's own waiters are woken (under its lock, so none misses the count).
    std::lock_guard<std::mutex> lock(request->waitMutex_);
    request->completions_.fetch_add(1, std::memory_order_release);
  }
  request->waitSignal_.notify_all();
}

}  // namespace iohost
