// The outbox's records on their way to the broker and back as acknowledgements.
#include "outbox/outbox_publisher.h"

#include "history/history_records.h"
#include "sparkplug/mqtt_link.h"

namespace edge {

MetricOut metricOf(const OutboxRecord& r) {
  MetricOut m;
  m.name = r.metric;
  m.datatype = r.datatype;
  m.timestamp = r.timestampMs;
  m.raw = static_cast<std::uint32_t>(r.value);
  m.longValue = static_cast<std::uint64_t>(r.value);
  m.text = r.text;
  m.historical = true;
  PropertyOut key;
  key.name = kKeyProperty;
  key.type = kString;
  key.text = r.key;
  m.properties.push_back(key);
  for (const auto& [name, value] : r.properties) {
    PropertyOut p;
    p.name = name;
    p.type = kInt32;
    p.number = value;
    m.properties.push_back(p);
  }
  return m;
}

bool OutboxPublisher::drain(Session& session, MqttLink& link, std::uint64_t nowMs,
                            std::string* why) {
  if (inFlight_.size() >= kMaxInFlight) return true;
  const std::vector<std::string> born = session.bornStations();
  if (born.empty()) return true;
  // One message per free place: the station of the oldest waiting record, with as many of its
  // own records as a message takes. Stations recording at the same moments therefore still fill
  // whole messages, and each station's records go in time order.
  while (inFlight_.size() < kMaxInFlight) {
    const std::vector<OutboxRecord> run = outbox_.nextRun(kRecordsPerMessage, inFlightIds_, born);
    if (run.empty()) return true;
    std::vector<MetricOut> metrics;
    std::vector<std::int64_t> ids;
    for (const OutboxRecord& r : run) {
      metrics.push_back(metricOf(r));
      ids.push_back(r.id);
    }
    std::optional<Outgoing> message =
        session.historicalData(run.front().station, std::move(metrics), nowMs);
    if (!message) return true;
    int token = 0;
    if (!link.publishAcknowledged(*message, &token, why)) return false;
    // The client gives a token again only once its earlier message was acknowledged.
    if (inFlight_.count(token)) delivered(token);
    for (std::int64_t id : ids) {
      inFlightIds_.insert(id);
      if (sentBefore_.erase(id)) sentAgain_++;
    }
    sent_ += ids.size();
    inFlight_[token] = std::move(ids);
  }
  return true;
}

void OutboxPublisher::delivered(int token) {
  auto it = inFlight_.find(token);
  if (it == inFlight_.end()) return;
  for (std::int64_t id : it->second) {
    inFlightIds_.erase(id);
    acknowledged_.push_back(id);
  }
  inFlight_.erase(it);
}

bool OutboxPublisher::flush(std::uint64_t nowMs, std::string* why) {
  if (!acknowledged_.empty()) {
    if (!outbox_.acknowledge(acknowledged_, nowMs, why)) return false;
    acknowledged_.clear();
  }
  // Without a replay window a record goes at its PUBACK: those acknowledged just now too.
  const std::uint64_t before = replayWindowMs_ == 0      ? nowMs + 1
                               : nowMs > replayWindowMs_ ? nowMs - replayWindowMs_
                                                         : 0;
  return outbox_.purge(before, why);
}

void OutboxPublisher::connectionLost(std::uint64_t nowMs) {
  for (std::int64_t id : inFlightIds_) sentBefore_.insert(id);
  inFlight_.clear();
  inFlightIds_.clear();
  std::string why;
  flush(nowMs, &why);
  if (replayWindowMs_)
    replayed_ += outbox_.replay(nowMs > replayWindowMs_ ? nowMs - replayWindowMs_ : 0, &why);
}

}  // namespace edge
