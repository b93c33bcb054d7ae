// The node's main loop: connect, births, station events to Sparkplug, commands to the lines.
#include "app/node_runner.h"

#include "app/log.h"
#include "metrics/http_endpoint.h"
#include "metrics/systemd_notify.h"

namespace edge {

namespace {

std::vector<std::string> lineNames(const Config& c) {
  std::vector<std::string> out;
  for (const LineConfig& l : c.lines) out.push_back(l.name);
  return out;
}

std::vector<std::pair<std::string, std::string>> stationNames(const Config& c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const StationConfig& s : c.stations) out.push_back({s.name, s.line});
  return out;
}

// A host application's STATE payload ({"online": true, ...}) says it is online.
bool stateSaysOnline(const std::string& payload) {
  const auto key = payload.find("\"online\"");
  if (key == std::string::npos) return false;
  // The quoted key is 8 characters long, so the search starts just behind it and skips blanks and
  // the colon. In {"online": true} the key is at 1, the search starts at 9 and finds the t at 11.
  // A missing key, a missing value or anything but true counts as offline.
  const auto value = payload.find_first_not_of(" \t\r\n:", key + 8);
  return value != std::string::npos && payload.compare(value, 4, "true") == 0;
}

}  // namespace

// Members are built in declaration order, so clock_ has to stand before metrics_ in the class: the
// initializer of metrics_ reads it.
NodeRunner::NodeRunner(const Config& config)
    : config_(config),
      metrics_(lineNames(config), stationNames(config), clock_.now()),
      session_(config) {}

// The workers stop first because they were given metrics_, outbox_ and this object. After a normal
// run() they have been stopped already, so LineWorker::stop() must bear a second call. http_ is an
// owning raw pointer, and its callback reads metrics_, so it has to end before the members go.
NodeRunner::~NodeRunner() {
  for (auto& w : workers_) w->stop();
  if (http_) {
    http_->stop();
    delete http_;
  }
}

// Stops at the first step that fails, with the reason in *why. An endpoint that did not start
// stays in http_ and is released by the destructor.
bool NodeRunner::prepare(std::string* why) {
  if (!store_.open(config_.node.stateDir, why)) return false;
  if (!outbox_.open(config_.node.stateDir, outboxBoundBytes(config_.node.outboxMaxMb), why))
    return false;
  if (!config_.metricsListen.empty()) {
    http_ = new HttpEndpoint([this] { return metrics_.render(clock_.now()); });
    if (!http_->start(config_.metricsListen, why)) return false;
    logLine("metrics on http://" + config_.metricsListen + "/metrics");
  }
  // The link's callbacks do no work of their own: each wraps its data in an Item and queues it.
  // Session, publisher and connection state are thus changed by the run() loop alone and need no
  // lock; a callback that called lost() directly would break that.
  MqttLink::Handlers handlers;
  handlers.message = [this](std::string topic, std::string payload) {
    Item item;
    item.kind = Item::Kind::Message;
    item.topic = std::move(topic);
    item.payload = std::move(payload);
    push(std::move(item));
  };
  handlers.lost = [this](std::string cause) {
    Item item;
    item.kind = Item::Kind::Lost;
    item.payload = std::move(cause);
    push(std::move(item));
  };
  handlers.delivered = [this](int token) {
    Item item;
    item.kind = Item::Kind::Delivered;
    item.token = token;
    push(std::move(item));
  };
  link_ = std::make_unique<MqttLink>(
      config_.mqtt, "zelk-edge-" + config_.node.group + "-" + config_.node.name, handlers);
  return true;
}

void NodeRunner::push(Item item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }
  // Notified after the lock is released, so the woken loop does not block at once on the same
  // mutex.
  wake_.notify_one();
}

// The kind is left at its default, which has to be Event for handle() to look at item.event.
void NodeRunner::post(StationEvent event) {
  Item item;
  item.event = std::move(event);
  push(std::move(item));
}

void NodeRunner::outboxGrew() {
  wake_.notify_one();
}

// Flushing goes on without a broker, while draining needs a connection, and a failed drain is
// treated as a lost one. The gauges are read afterwards, so they show what is left.
void NodeRunner::drainOutbox() {
  std::string why;
  if (!publisher_.flush(calendarMs(), &why)) logLine("outbox " + outbox_.path() + ": " + why);
  if (connected_ && !publisher_.drain(session_, *link_, calendarMs(), &why)) lost(why);
  const OutboxStats st = outbox_.stats();
  metrics_.outboxRecords = st.records;
  metrics_.outboxBytes = st.bytes;
  const std::uint64_t nowMs = calendarMs();
  // The calendar clock can be set back; without the comparison, an oldest record at 5000 and a
  // clock at 4000 would wrap to a huge unsigned age. An oldestMs of 0 also gives 0.
  metrics_.outboxOldestAgeMs = st.oldestMs && nowMs > st.oldestMs ? nowMs - st.oldestMs : 0;
  metrics_.historySent = publisher_.recordsSent();
  metrics_.historySentAgain = publisher_.recordsSentAgain();
  metrics_.historyReplayed = publisher_.recordsReplayed();
}

// A failed publish goes through lost(), and the remaining messages are dropped. Without a
// connection nothing is sent at all, so callers need not test for it.
void NodeRunner::publishAll(const std::vector<Outgoing>& messages) {
  for (const Outgoing& m : messages) {
    if (!connected_) return;
    std::string why;
    if (!link_->publish(m, &why)) {
      lost(why);
      return;
    }
    metrics_.published++;
  }
}

void NodeRunner::birthsNow() {
  publishAll(session_.births(bdSeq_, calendarMs()));
}

// Each attempt takes a new bdSeq from the store, even if the broker then stays out of reach. The
// will given to connect() and the later births carry the same number, which lets a Sparkplug host
// match a death to its birth.
void NodeRunner::tryConnect(std::uint64_t now) {
  std::string why;
  if (!store_.nextBdSeq(&bdSeq_, &why)) {
    logLine("state file " + store_.path() + ": " + why);
    nextConnectAt_ = now + 5000;
    return;
  }
  if (!link_->connect(session_.nodeDeath(bdSeq_, calendarMs()), &why)) {
    // Only the first failure of a series is logged; the flag is cleared by the next success.
    if (!failureLogged_)
      logLine("broker " + config_.mqtt.url + " not reached: " + why + " (trying again)");
    failureLogged_ = true;
    nextConnectAt_ = now + backoffMs_;
    // Starting from the 500 ms set after a success, the pauses are 500, 1000, 2000, 4000, 8000 and
    // then 10000 ms.
    backoffMs_ = std::min<std::uint32_t>(backoffMs_ * 2, 10000);
    return;
  }
  connected_ = true;
  failureLogged_ = false;
  backoffMs_ = 500;
  metrics_.brokerConnected = 1;
  metrics_.connects++;
  logLine("broker " + config_.mqtt.url + " connected (bdSeq " + std::to_string(bdSeq_) + ")");
  std::vector<std::string> filters{session_.topic("NCMD"), session_.topic("DCMD") + "/+"};
  if (!config_.mqtt.primaryHost.empty())
    filters.push_back("spBv1.0/STATE/" + config_.mqtt.primaryHost);
  // Subscribing comes before the births, so a command sent in answer to them is not missed.
  for (const std::string& f : filters)
    if (!link_->subscribe(f, &why)) {
      lost(why);
      return;
    }
  if (config_.mqtt.primaryHost.empty())
    birthsNow();
  else
    logLine("waiting for host " + config_.mqtt.primaryHost + " to be online before births");
}

void NodeRunner::lost(const std::string& cause) {
  // One broken connection can be reported twice, by a failed publish and by the link's own Lost
  // item; the second report ends here while the node is still disconnected.
  if (!connected_) return;
  connected_ = false;
  // Cleared so that the host's next online message counts as a change and brings the births.
  primaryOnline_ = false;
  session_.connectionLost();
  publisher_.connectionLost(calendarMs());
  metrics_.brokerConnected = 0;
  logLine("broker connection lost: " + cause);
  link_->disconnect();
  nextConnectAt_ = clock_.now() + 500;
}

void NodeRunner::handleMessage(const std::string& topic, const std::string& payload) {
  if (!config_.mqtt.primaryHost.empty() && topic == "spBv1.0/STATE/" + config_.mqtt.primaryHost) {
    const bool online = stateSaysOnline(payload);
    // Only a change matters: a repeated online message must not cause another set of births.
    if (online == primaryOnline_) return;
    primaryOnline_ = online;
    logLine("host " + config_.mqtt.primaryHost + (online ? " online" : " offline"));
    if (online)
      birthsNow();
    else {
      session_.connectionLost();  // quiet until the host is back; then births again
      publisher_.connectionLost(calendarMs());
    }
    return;
  }
  CommandResult r = session_.onCommand(topic, payload);
  for (const std::string& line : r.log) logLine(line);
  metrics_.writesRefused += r.refusedWrites;
  // While the node waits for its primary host the session is not publishing, so the request is
  // passed over; the births follow when the host comes online.
  if (r.rebirth && session_.publishing()) {
    logLine("rebirth asked for: births again");
    birthsNow();
  }
  // Commands are not executed here: each write is handed to the worker whose line carries the
  // station.
  for (const WriteRequest& w : r.writes) {
    for (auto& worker : workers_)
      if (worker->carries(w.station)) worker->requestWrite(w);
  }
}

void NodeRunner::handle(Item& item) {
  switch (item.kind) {
    case Item::Kind::Event: {
      std::vector<std::string> log;
      const std::vector<Outgoing> out = session_.onEvent(item.event, &log);
      for (const std::string& line : log) logLine(line);
      publishAll(out);
      break;
    }
    case Item::Kind::Message:
      handleMessage(item.topic, item.payload);
      break;
    case Item::Kind::Lost:
      lost(item.payload);
      break;
    case Item::Kind::Delivered:
      publisher_.delivered(item.token);
      break;
  }
}

void NodeRunner::run(const std::atomic<bool>& stop) {
  for (std::size_t l = 0; l < config_.lines.size(); ++l) {
    workers_.push_back(std::make_unique<LineWorker>(config_, l, metrics_, *this, &outbox_));
    workers_.back()->start();
  }
  notifyReady();
  // Half the watchdog period leaves room for a slow pass: with 30000 ms the loop reports every
  // 15000 ms. A period of 0 turns the reports off.
  const std::uint64_t watchdogMs = watchdogPeriodMs() / 2;
  std::uint64_t nextWatchdog = 0;
  while (!stop) {
    const std::uint64_t now = clock_.now();
    if (!connected_ && now >= nextConnectAt_) tryConnect(now);
    if (watchdogMs && now >= nextWatchdog) {
      notifyWatchdog();
      nextWatchdog = now + watchdogMs;
    }
    std::deque<Item> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait is bounded so that the stop flag, the reconnect time and the watchdog are looked
      // at about every 100 ms even when nothing arrives.
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !items_.empty(); });
      // The queue is emptied in one swap under the lock and handled outside it, so workers and
      // link callbacks can go on queuing during a slow publish.
      batch.swap(items_);
    }
    for (Item& item : batch) handle(item);
    drainOutbox();
  }
  notifyStopping();
  logLine("stopping");
  // Workers stop before the deaths are published, so polling has ended by then. Items queued after
  // the last batch are not handled any more.
  for (auto& w : workers_) w->stop();
  if (connected_) {
    publishAll(session_.deviceDeaths(calendarMs()));
    // A clean disconnect drops the will: the node sends its death certificate itself.
    std::string why;
    // Tested again because a failed device death makes publishAll() call lost(), which has already
    // disconnected.
    if (connected_ && link_->publish(session_.nodeDeath(bdSeq_, calendarMs()), &why))
      metrics_.published++;
    link_->disconnect();
    connected_ = false;
    logLine("broker disconnected");
  }
}

}  // namespace edge
