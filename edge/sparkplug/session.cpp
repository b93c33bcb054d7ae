// Sparkplug B session: births, deaths, data by exception and commands.
#include "sparkplug/session.h"

#include "sparkplug/payload.h"

namespace edge {

namespace {
const char* const kNamespace = "spBv1.0";
const char* const kRebirth = "Node Control/Rebirth";
}  // namespace

Session::Session(const Config& config) : config_(config) {
  std::uint64_t alias = 1;
  for (const StationConfig& st : config.stations) {
    StationState s;
    s.tags.resize(st.tags.size());
    stations_.push_back(s);
    std::vector<std::uint64_t> a;
    for (std::size_t t = 0; t < st.tags.size(); ++t) a.push_back(alias++);
    aliases_.push_back(a);
  }
}

std::string Session::topic(const char* type, const std::string& device) const {
  std::string t =
      std::string(kNamespace) + "/" + config_.node.group + "/" + type + "/" + config_.node.name;
  if (!device.empty()) t += "/" + device;
  return t;
}

std::uint64_t Session::aliasOf(std::size_t station, std::size_t tag) const {
  return aliases_[station][tag];
}

std::uint64_t Session::nextSeq() {
  const std::uint64_t s = seq_;
  seq_ = (seq_ + 1) % 256;
  return s;
}

Outgoing Session::nodeDeath(std::uint64_t bdSeq, std::uint64_t nowMs) const {
  PayloadOut p;
  p.timestamp = nowMs;
  MetricOut m;
  m.name = "bdSeq";
  m.datatype = kInt64;
  m.longValue = bdSeq;
  m.timestamp = nowMs;
  p.metrics.push_back(m);
  return {topic("NDEATH"), encodePayload(p)};
}

std::vector<Outgoing> Session::births(std::uint64_t bdSeq, std::uint64_t nowMs) {
  std::vector<Outgoing> out;
  seq_ = 0;
  PayloadOut p;
  p.timestamp = nowMs;
  p.seq = nextSeq();
  MetricOut bd;
  bd.name = "bdSeq";
  bd.datatype = kInt64;
  bd.longValue = bdSeq;
  bd.timestamp = nowMs;
  p.metrics.push_back(bd);
  MetricOut rebirth;
  rebirth.name = kRebirth;
  rebirth.datatype = kBoolean;
  rebirth.raw = 0;
  rebirth.timestamp = nowMs;
  p.metrics.push_back(rebirth);
  out.push_back({topic("NBIRTH"), encodePayload(p)});
  publishing_ = true;
  for (std::size_t s = 0; s < stations_.size(); ++s) {
    stations_[s].born = false;
    if (stations_[s].online) out.push_back(deviceBirth(s, nowMs));
  }
  return out;
}

void Session::connectionLost() {
  publishing_ = false;
  for (StationState& s : stations_) s.born = false;
}

std::vector<Outgoing> Session::deviceDeaths(std::uint64_t nowMs) {
  std::vector<Outgoing> out;
  if (!publishing_) return out;
  for (std::size_t s = 0; s < stations_.size(); ++s)
    if (stations_[s].born) out.push_back(deviceDeath(s, nowMs));
  return out;
}

Outgoing Session::deviceBirth(std::size_t s, std::uint64_t nowMs) {
  const StationConfig& st = config_.stations[s];
  PayloadOut p;
  p.timestamp = nowMs;
  p.seq = nextSeq();
  for (std::size_t t = 0; t < st.tags.size(); ++t) {
    const TagState& ts = stations_[s].tags[t];
    MetricOut m;
    m.name = st.tags[t].name;
    m.alias = aliases_[s][t];
    m.datatype = datatypeOf(st.tags[t]);
    m.timestamp = ts.timestampMs ? ts.timestampMs : nowMs;
    m.isNull = !ts.known || ts.quality == kQualityBad;
    m.raw = ts.raw;
    m.quality = ts.known ? ts.quality : kQualityBad;
    p.metrics.push_back(m);
  }
  stations_[s].born = true;
  return {topic("DBIRTH", st.name), encodePayload(p)};
}

Outgoing Session::deviceDeath(std::size_t s, std::uint64_t nowMs) {
  PayloadOut p;
  p.timestamp = nowMs;
  p.seq = nextSeq();
  stations_[s].born = false;
  return {topic("DDEATH", config_.stations[s].name), encodePayload(p)};
}

std::vector<std::string> Session::bornStations() const {
  std::vector<std::string> out;
  if (!publishing_) return out;
  for (std::size_t s = 0; s < stations_.size(); ++s)
    if (stations_[s].born) out.push_back(config_.stations[s].name);
  return out;
}

std::optional<Outgoing> Session::historicalData(const std::string& station,
                                                std::vector<MetricOut> metrics,
                                                std::uint64_t nowMs) {
  if (!publishing_) return std::nullopt;
  for (std::size_t s = 0; s < config_.stations.size(); ++s) {
    const StationConfig& st = config_.stations[s];
    if (st.name != station) continue;
    if (!stations_[s].born) return std::nullopt;
    for (MetricOut& m : metrics) {
      m.historical = true;
      for (std::size_t t = 0; t < st.tags.size(); ++t)
        if (st.tags[t].name == m.name) {
          m.alias = aliases_[s][t];
          m.datatype = datatypeOf(st.tags[t]);
          m.name.clear();
        }
    }
    PayloadOut p;
    p.timestamp = nowMs;
    p.seq = nextSeq();
    p.metrics = std::move(metrics);
    return Outgoing{topic("DDATA", st.name), encodePayload(p)};
  }
  return std::nullopt;
}

Outgoing Session::deviceData(std::size_t s, const std::vector<std::size_t>& tags,
                             const std::vector<bool>& qualityChanged, std::uint64_t nowMs) {
  const StationConfig& st = config_.stations[s];
  PayloadOut p;
  p.timestamp = nowMs;
  p.seq = nextSeq();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::size_t t = tags[i];
    const TagState& ts = stations_[s].tags[t];
    MetricOut m;
    m.alias = aliases_[s][t];
    m.datatype = datatypeOf(st.tags[t]);
    m.timestamp = ts.timestampMs ? ts.timestampMs : nowMs;
    m.isNull = ts.quality == kQualityBad;
    m.raw = ts.raw;
    if (qualityChanged[i]) m.quality = ts.quality;
    p.metrics.push_back(m);
  }
  return {topic("DDATA", st.name), encodePayload(p)};
}

std::vector<Outgoing> Session::onEvent(const StationEvent& ev, std::vector<std::string>* log) {
  std::vector<Outgoing> out;
  StationState& s = stations_[ev.station];
  const StationConfig& st = config_.stations[ev.station];
  const std::uint64_t now = ev.timestampMs;
  std::vector<std::size_t> changed;
  std::vector<bool> qualityChanged;
  auto apply = [&](bool always) {
    for (const TagSample& sample : ev.samples) {
      TagState& ts = s.tags[sample.tag];
      const bool q = !ts.known || ts.quality != sample.quality;
      const bool v = !ts.known || (sample.quality != kQualityBad && ts.raw != sample.raw);
      if (sample.quality != kQualityBad) ts.raw = sample.raw;
      ts.known = true;
      ts.quality = sample.quality;
      if (q || v || always) {
        ts.timestampMs = now;
        changed.push_back(sample.tag);
        qualityChanged.push_back(q);
      }
    }
  };
  switch (ev.kind) {
    case StationEvent::Kind::WentOnline:
      apply(false);
      s.online = true;
      log->push_back("station " + st.name + " online (line " + st.line + ", address " +
                     std::to_string(st.address) + ")");
      if (publishing_) out.push_back(deviceBirth(ev.station, now));
      break;
    case StationEvent::Kind::Poll:
      apply(false);
      if (!s.online) {
        s.online = true;
        if (publishing_) out.push_back(deviceBirth(ev.station, now));
      } else if (publishing_ && s.born && !changed.empty()) {
        out.push_back(deviceData(ev.station, changed, qualityChanged, now));
      }
      break;
    case StationEvent::Kind::FirstFailure:
      log->push_back("station " + st.name + " missed a poll: its values are stale");
      for (std::size_t t = 0; t < s.tags.size(); ++t) {
        if (!s.tags[t].known || s.tags[t].quality == kQualityStale) continue;
        if (s.tags[t].quality == kQualityBad) continue;
        s.tags[t].quality = kQualityStale;
        changed.push_back(t);
        qualityChanged.push_back(true);
      }
      if (publishing_ && s.born && !changed.empty())
        out.push_back(deviceData(ev.station, changed, qualityChanged, now));
      break;
    case StationEvent::Kind::WentOffline:
      log->push_back("station " + st.name + " offline (no answer to " +
                     std::to_string(st.offlineAfter) + " polls in a row" +
                     (ev.detail.empty() ? "" : ", " + ev.detail) + ")");
      s.online = false;
      for (TagState& ts : s.tags)
        if (ts.known && ts.quality == kQualityGood) ts.quality = kQualityStale;
      if (publishing_ && s.born) out.push_back(deviceDeath(ev.station, now));
      break;
    case StationEvent::Kind::WriteDone:
      apply(true);
      for (const TagSample& sample : ev.samples)
        log->push_back("station " + st.name + ": tag " + st.tags[sample.tag].name +
                       " written, read back " + valueText(st.tags[sample.tag], sample.raw));
      if (publishing_ && s.born && !changed.empty())
        out.push_back(deviceData(ev.station, changed, qualityChanged, now));
      break;
    case StationEvent::Kind::WriteFailed:
      for (const TagSample& sample : ev.samples)
        log->push_back("station " + st.name + ": write of tag " + st.tags[sample.tag].name +
                       " failed: " + ev.detail);
      break;
  }
  return out;
}

CommandResult Session::onCommand(const std::string& t, const std::string& payload) {
  CommandResult r;
  const std::string prefix = std::string(kNamespace) + "/" + config_.node.group + "/";
  const std::string ncmd = topic("NCMD");
  const std::string dcmd = topic("DCMD") + "/";
  if (t == ncmd) {
    std::vector<MetricIn> metrics;
    if (!decodeCommand(payload, &metrics)) {
      r.log.push_back("NCMD refused: not a Sparkplug B payload");
      return r;
    }
    for (const MetricIn& m : metrics) {
      if (m.name == kRebirth && m.value == MetricIn::Value::Boolean && m.booleanValue)
        r.rebirth = true;
      else
        r.log.push_back("NCMD metric '" + m.name + "' refused: the node knows only " + kRebirth +
                        " = true");
    }
    return r;
  }
  if (t.rfind(dcmd, 0) == 0) {
    commandForDevice(t.substr(dcmd.size()), payload, r);
    return r;
  }
  r.log.push_back("message on " + t + " ignored");
  return r;
}

void Session::commandForDevice(const std::string& device, const std::string& payload,
                               CommandResult& r) {
  std::size_t s = 0;
  while (s < config_.stations.size() && config_.stations[s].name != device) ++s;
  if (s == config_.stations.size()) {
    r.log.push_back("DCMD for unknown device '" + device + "' refused");
    return;
  }
  const StationConfig& st = config_.stations[s];
  std::vector<MetricIn> metrics;
  if (!decodeCommand(payload, &metrics)) {
    r.log.push_back("DCMD for " + device + " refused: not a Sparkplug B payload");
    return;
  }
  for (const MetricIn& m : metrics) {
    if (m.name == "Alarms/Acknowledge") {
      if (!st.alarms || m.value != MetricIn::Value::Boolean || !m.booleanValue) {
        r.log.push_back("DCMD Alarms/Acknowledge for " + device +
                        " refused: " + (!st.alarms ? "no alarms there" : "not Boolean true"));
        r.refusedWrites++;
      } else {
        r.writes.push_back({s, kAcknowledgeAlarms, 0x0081});
      }
      continue;
    }
    std::size_t t = 0;
    for (; t < st.tags.size(); ++t)
      if ((!m.name.empty() && st.tags[t].name == m.name) ||
          (m.name.empty() && m.alias && *m.alias == aliases_[s][t]))
        break;
    const std::string shown = !m.name.empty() ? "'" + m.name + "'"
                              : m.alias       ? "alias " + std::to_string(*m.alias)
                                              : "(unnamed)";
    if (t == st.tags.size()) {
      r.log.push_back("write to " + device + " " + shown + " refused: no such tag");
      r.refusedWrites++;
      continue;
    }
    const WriteCheck c = checkWrite(st.tags[t], m);
    if (!c.ok) {
      r.log.push_back("write to " + device + " tag " + st.tags[t].name + " refused: " + c.why);
      r.refusedWrites++;
      continue;
    }
    r.writes.push_back({s, t, c.raw});
  }
}

}  // namespace edge
