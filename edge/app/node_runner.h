// The running node: line workers, the Sparkplug session, the broker connection, the metrics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config.h"
#include "lines/line_worker.h"
#include "metrics/metrics.h"
#include "outbox/outbox.h"
#include "outbox/outbox_publisher.h"
#include "sparkplug/mqtt_link.h"
#include "sparkplug/session.h"
#include "sparkplug/state_store.h"

namespace edge {

class NodeRunner : public EventSink {
 public:
  explicit NodeRunner(const Config& config);
  ~NodeRunner() override;
  // Opens the state file and the metrics endpoint; false with *why.
  bool prepare(std::string* why);
  // Runs until *stop is set: then DDEATHs, NDEATH, disconnect.
  void run(const std::atomic<bool>& stop);
  void post(StationEvent event) override;
  void outboxGrew() override;

 private:
  struct Item {
    enum class Kind { Event, Message, Lost, Delivered } kind = Kind::Event;
    StationEvent event;
    std::string topic, payload;
    int token = 0;
  };
  void push(Item item);
  void tryConnect(std::uint64_t now);
  void handle(Item& item);
  void handleMessage(const std::string& topic, const std::string& payload);
  void publishAll(const std::vector<Outgoing>& messages);
  void lost(const std::string& cause);
  void birthsNow();
  void drainOutbox();

  const Config& config_;
  MonotonicMs clock_;
  Metrics metrics_;
  Session session_;
  StateStore store_;
  Outbox outbox_;
  OutboxPublisher publisher_{outbox_, config_.mqtt.replayWindowS * 1000ull};
  std::unique_ptr<MqttLink> link_;
  std::vector<std::unique_ptr<LineWorker>> workers_;
  class HttpEndpoint* http_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;

  bool connected_ = false;
  bool primaryOnline_ = false;
  std::uint64_t bdSeq_ = 0;
  std::uint64_t nextConnectAt_ = 0;
  std::uint32_t backoffMs_ = 500;
  bool failureLogged_ = false;
};

}  // namespace edge
