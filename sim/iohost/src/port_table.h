// The host's ports: configured by name, opened by the driver (ordinal 33), read without waiting
// from a host-side input buffer that a device reader or an in-process peer fills.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_scheduler.h"
#include "iohost/port.h"
#include "line_device.h"
#include "receive_notifier.h"
#include "zelk/host_interface.h"

namespace iohost {

struct PortCounters {
  std::uint64_t writes = 0, bytesWritten = 0;
  std::uint64_t reads = 0, bytesRead = 0;
  std::uint64_t arrivals = 0, bytesArrived = 0, bytesDropped = 0;
  std::uint64_t purges = 0;
};

class PortTable {
 public:
  using FaultSink = std::function<void(const std::string&)>;
  static constexpr std::size_t kInputLimit = 4096;
  static constexpr std::size_t kWriteLogLimit = 10000;

  PortTable(EventScheduler& scheduler, ReceiveNotifier& notifier, FaultSink fault, bool realTime);
  ~PortTable();

  void addInProcess(const std::string& name, std::shared_ptr<InProcessPeer> peer,
                    const InProcessOptions& options);
  void addSerial(const std::string& name, const std::string& devicePath,
                 const SerialSettings& settings);

  // The host functions.
  std::int16_t open(const char* name, std::int16_t* handle);
  std::int16_t notify(std::int16_t handle, zelk::ChannelFunction f, std::int16_t channel,
                      std::int16_t mode);
  std::int16_t purge(std::int16_t handle);
  std::int16_t read(std::int16_t handle, std::uint8_t* buffer, std::int16_t* count);
  std::int16_t write(std::int16_t handle, const std::uint8_t* bytes, std::int16_t length);

  // Host side.
  void close(std::int16_t handle);
  void closeAll();
  std::int16_t handleOf(const std::string& name);
  // What an arrival on the port calls: the registered function and channel; else, when the
  // channel polls (command 8), *pollChannel >= 0. False when the port is not open.
  bool receiver(std::int16_t handle, zelk::ChannelFunction* f, std::int16_t* channel,
                std::int16_t* pollChannel);
  void setPollChannel(std::int16_t handle, std::int16_t channel);
  // Bytes that arrive on the named open port after delayMs, as if the line carried them.
  void inject(const std::string& name, std::vector<std::uint8_t> bytes, std::uint32_t delayMs);
  // The next `times` reads of the named port return `code` and no bytes.
  void failReads(const std::string& name, std::int16_t code, int times);
  std::vector<std::vector<std::uint8_t>> written(const std::string& name);
  void clearWritten(const std::string& name);
  std::size_t buffered(const std::string& name);
  PortCounters counters(const std::string& name);
  // Deterministic mode: a non-waiting read of every device port into its input buffer.
  void pollDevices();

 private:
  struct Config {
    std::shared_ptr<InProcessPeer> peer;  // in-process when set
    InProcessOptions options;
    std::string devicePath;
    SerialSettings settings;
  };
  struct Port {
    std::string name;
    std::int16_t handle = 0;
    Config config;
    std::unique_ptr<LineDevice> device;  // a serial device or a TCP connection
    std::deque<std::uint8_t> input;
    zelk::ChannelFunction notifyFunction = nullptr;
    std::int16_t notifyChannel = -1;
    std::int16_t pollChannel = -1;
    std::int16_t failCode = 0;
    int failTimes = 0;
    bool deviceFailed = false;
    bool peerPollScheduled = false;
    EventScheduler::Key peerPollKey{};
    std::deque<std::vector<std::uint8_t>> writes;
    PortCounters counters;
    std::atomic<bool> stopReader{false};
    std::thread reader;
  };

  std::shared_ptr<Port> find(std::int16_t handle);
  std::shared_ptr<Port> findByName(const std::string& name);
  // Adds bytes to the input buffer (port lock held); true when some were kept.
  bool arriveLocked(Port& port, const std::uint8_t* bytes, std::size_t size);
  void schedulePeerPollLocked(const std::shared_ptr<Port>& port);
  void peerArrival(const std::shared_ptr<Port>& port);
  void readerMain(std::shared_ptr<Port> port);
  void stopReader(Port& port);

  EventScheduler& scheduler_;
  ReceiveNotifier& notifier_;
  FaultSink fault_;
  bool realTime_;
  std::mutex mutex_;  // guards every table and every port's fields
  std::map<std::string, Config> configs_;
  std::map<std::int16_t, std::shared_ptr<Port>> open_;
  std::int16_t lastHandle_ = 0;
};

}  // namespace iohost
