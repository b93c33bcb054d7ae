// Rendering the node's metrics in the Prometheus text format.
#include "metrics/metrics.h"

#include <cstdio>

namespace edge {
namespace {

// Turns the counters that other threads update into Prometheus text. Metrics::render writes one
// metric family after another: header gives its HELP and TYPE lines once, then sample adds a line
// for each station or line, with label values passed through escaped. Station times take a side
// path, RoundTripHistogram::render, which writes several lines for each station. The atomics are
// read one by one without a lock, so a text is not a snapshot of a single instant.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    // A raw line break would end the sample line in the middle of a label, so it becomes a
    // backslash and an n.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void header(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// labels comes ready made, with its values already escaped; when it is empty the braces are left
// out too.
void sample(std::string& out, const std::string& name, const std::string& labels, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + buf + "\n";
}

}  // namespace

void RoundTripHistogram::observe(std::uint32_t ms) {
  // Finds the first bound that is not below ms: 50 stops at index 3 (bound 50), 51 goes on to
  // index 4 (bound 100). Above 5000 the loop ends at index 10, the extra slot that has no bound.
  std::size_t i = 0;
  while (i < kBoundsMs.size() && ms > kBoundsMs[i]) ++i;
  buckets_[i]++;
  sumMs_ += ms;
  count_++;
}

void RoundTripHistogram::render(const std::string& labels, std::string& out) const {
  std::uint64_t cumulative = 0;
  const std::string name = "zelk_edge_station_round_trip_seconds";
  for (std::size_t i = 0; i <= kBoundsMs.size(); ++i) {
    // observe counts a time in one bucket only, while the format wants each bucket to include the
    // smaller ones: stored counts of 2, 3 and 0 are written as 2, 5 and 5.
    cumulative += buckets_[i];
    char le[32];
    if (i < kBoundsMs.size())
      std::snprintf(le, sizeof le, "%g", kBoundsMs[i] / 1000.0);
    else
      std::snprintf(le, sizeof le, "+Inf");
    // The comma before le takes for granted that labels is not empty. Bounds go out in seconds, so
    // 250 ms becomes le="0.25".
    sample(out, name + "_bucket", labels + ",le=\"" + le + "\"", static_cast<double>(cumulative));
  }
  sample(out, name + "_sum", labels, sumMs_ / 1000.0);
  sample(out, name + "_count", labels, static_cast<double>(count_));
}

// Entries are made in the order of the arguments, and station(i) and line(i) depend on it: index i
// must mean the same station or line to the caller as it does here.
Metrics::Metrics(const std::vector<std::string>& lines,
                 const std::vector<std::pair<std::string, std::string>>& stations,
                 std::uint64_t startMs)
    : startMs_(startMs) {
  for (const auto& l : lines) {
    lines_.push_back(std::make_unique<LineMetrics>());
    lines_.back()->name = l;
  }
  for (const auto& s : stations) {
    stations_.push_back(std::make_unique<StationMetrics>());
    stations_.back()->name = s.first;
    stations_.back()->line = s.second;
  }
}

std::string Metrics::render(std::uint64_t nowMs) const {
  std::string out;
  auto label = [](const StationMetrics& s) {
    return "station=\"" + escaped(s.name) + "\",line=\"" + escaped(s.line) + "\"";
  };
  // A row ties a metric's name and help to the StationMetrics field that holds it, so one loop can
  // write them all and a new station counter needs only a new row.
  struct Counter {
    const char* name;
    const char* help;
    std::atomic<std::uint64_t> StationMetrics::*field;
  };
  const Counter counters[] = {
      {"zelk_edge_station_polls_total",
       "Polls of the station (each reads every tag; a probe of an offline station counts).",
       &StationMetrics::polls},
      {"zelk_edge_station_requests_total", "Requests sent to the station.",
       &StationMetrics::requests},
      {"zelk_edge_station_timeouts_total",
       "Requests without an acceptable answer (no answer, or a garbled one: wrong check bytes).",
       &StationMetrics::timeouts},
      {"zelk_edge_station_exceptions_total", "Exception answers of the station.",
       &StationMetrics::exceptions},
      {"zelk_edge_station_link_errors_total",
       "Requests that failed on the link itself (connection refused or lost).",
       &StationMetrics::linkErrors},
  };
  for (const Counter& c : counters) {
    header(out, c.name, "counter", c.help);
    // The stations are the inner loop because the samples of a family must stand together under
    // its header.
    for (const auto& s : stations_)
      sample(out, c.name, label(*s), static_cast<double>(((*s).*c.field).load()));
  }
  header(out, "zelk_edge_station_state", "gauge", "0 starting, 1 online, 2 offline.");
  for (const auto& s : stations_) sample(out, "zelk_edge_station_state", label(*s), s->state);
  header(out, "zelk_edge_station_round_trip_seconds", "histogram",
         "Time from a request to its answer (or its time-out).");
  // render adds _bucket, _sum and _count to the family's name, so the name in the header above
  // must stay the same as the one it uses.
  for (const auto& s : stations_) s->roundTrip.render(label(*s), out);
  header(out, "zelk_edge_line_busy_seconds_total", "counter", "Time the line carried an exchange.");
  for (const auto& l : lines_)
    sample(out, "zelk_edge_line_busy_seconds_total", "line=\"" + escaped(l->name) + "\"",
           l->busyMs / 1000.0);
  header(out, "zelk_edge_line_busy_ratio", "gauge",
         "Share of the time since start the line was busy.");
  // Guards the division and the unsigned subtraction: if the clock reads the start time or
  // earlier, 1 ms is used. Otherwise a line busy for 1500 ms of 6000 ms gives a ratio of 0.25.
  const double elapsed = nowMs > startMs_ ? static_cast<double>(nowMs - startMs_) : 1.0;
  for (const auto& l : lines_)
    sample(out, "zelk_edge_line_busy_ratio", "line=\"" + escaped(l->name) + "\"",
           l->busyMs / elapsed);
  header(out, "zelk_edge_broker_connected", "gauge",
         "1 while the node is connected to the broker.");
  sample(out, "zelk_edge_broker_connected", "", brokerConnected);
  header(out, "zelk_edge_broker_connects_total", "counter", "Connections made to the broker.");
  sample(out, "zelk_edge_broker_connects_total", "", static_cast<double>(connects));
  header(out, "zelk_edge_messages_published_total", "counter", "Sparkplug messages published.");
  sample(out, "zelk_edge_messages_published_total", "", static_cast<double>(published));
  header(out, "zelk_edge_writes_refused_total", "counter", "Commands to write that were refused.");
  sample(out, "zelk_edge_writes_refused_total", "", static_cast<double>(writesRefused));
  header(out, "zelk_edge_outbox_records", "gauge",
         "Historical records and alarms stored, waiting for the broker's acknowledgement.");
  sample(out, "zelk_edge_outbox_records", "", static_cast<double>(outboxRecords));
  header(out, "zelk_edge_outbox_bytes", "gauge", "What the outbox's records count for its bound.");
  sample(out, "zelk_edge_outbox_bytes", "", static_cast<double>(outboxBytes));
  header(out, "zelk_edge_outbox_oldest_age_seconds", "gauge",
         "Age of the oldest record in the outbox (its own time), 0 when empty.");
  // The gauge is kept as an age in milliseconds, not as a point in time, so it only needs scaling:
  // 2500 becomes 2.5.
  sample(out, "zelk_edge_outbox_oldest_age_seconds", "", outboxOldestAgeMs / 1000.0);
  header(out, "zelk_edge_history_records_published_total", "counter",
         "Historical records and alarms published (QoS 1).");
  sample(out, "zelk_edge_history_records_published_total", "", static_cast<double>(historySent));
  header(out, "zelk_edge_history_records_republished_total", "counter",
         "Records published again after a connection was lost before their acknowledgement.");
  sample(out, "zelk_edge_history_records_republished_total", "",
         static_cast<double>(historySentAgain));
  header(out, "zelk_edge_history_records_replayed_total", "counter",
         "Acknowledged records sent again after an unclean loss of the broker or the host.");
  sample(out, "zelk_edge_history_records_replayed_total", "", static_cast<double>(historyReplayed));
  return out;
}

}  // namespace edge
