// The metrics text: counters per station with their labels, the cumulative round-trip
// histogram, the line's busy ratio and the node's gauges.
#include "metrics/metrics.h"

#include <gtest/gtest.h>

namespace edge {
namespace {

// The newlines on both sides make this a whole-line match, so a figure of 4 is not found in a line
// ending in 40. A line that opens the text, with no newline before it, is not found either.
bool has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(EdgeMetrics, TheTextHoldsEveryFigureWithItsLabels) {
  // The quote in the station's name exercises label escaping: the labels expected below carry a
  // backslash before it.
  Metrics m({"rs485"}, {{"pump\"1", "rs485"}}, 1000);
  StationMetrics& s = m.station(0);
  s.polls = 4;
  s.requests = 9;
  s.timeouts = 2;
  s.exceptions = 1;
  s.state = 2;
  // The sum is 9057 ms, rendered as 9.057 s. Buckets are cumulative: 3 alone is within 0.005 s,
  // the two 7s bring 0.01 to 3, 40 brings 0.05 to 4, and 9000 is past the 5 s bound, so only +Inf
  // reaches 5.
  for (std::uint32_t ms : {3u, 7u, 7u, 40u, 9000u}) s.roundTrip.observe(ms);
  m.line(0).busyMs = 2500;
  m.brokerConnected = 1;
  m.published = 12;
  const std::string text = m.render(11000);
  const std::string labels = "station=\"pump\\\"1\",line=\"rs485\"";
  EXPECT_TRUE(has(text, "zelk_edge_station_polls_total{" + labels + "} 4")) << text;
  EXPECT_TRUE(has(text, "zelk_edge_station_requests_total{" + labels + "} 9"));
  EXPECT_TRUE(has(text, "zelk_edge_station_timeouts_total{" + labels + "} 2"));
  EXPECT_TRUE(has(text, "zelk_edge_station_exceptions_total{" + labels + "} 1"));
  EXPECT_TRUE(has(text, "zelk_edge_station_state{" + labels + "} 2"));
  EXPECT_TRUE(
      has(text, "zelk_edge_station_round_trip_seconds_bucket{" + labels + ",le=\"0.005\"} 1"));
  EXPECT_TRUE(
      has(text, "zelk_edge_station_round_trip_seconds_bucket{" + labels + ",le=\"0.01\"} 3"));
  EXPECT_TRUE(
      has(text, "zelk_edge_station_round_trip_seconds_bucket{" + labels + ",le=\"0.05\"} 4"));
  EXPECT_TRUE(has(text, "zelk_edge_station_round_trip_seconds_bucket{" + labels + ",le=\"5\"} 4"));
  EXPECT_TRUE(
      has(text, "zelk_edge_station_round_trip_seconds_bucket{" + labels + ",le=\"+Inf\"} 5"));
  EXPECT_TRUE(has(text, "zelk_edge_station_round_trip_seconds_sum{" + labels + "} 9.057"));
  EXPECT_TRUE(has(text, "zelk_edge_station_round_trip_seconds_count{" + labels + "} 5"));
  EXPECT_TRUE(has(text, "zelk_edge_line_busy_seconds_total{line=\"rs485\"} 2.5"));
  // 2500 ms busy over the 10000 ms between construction at 1000 and rendering at 11000.
  EXPECT_TRUE(has(text, "zelk_edge_line_busy_ratio{line=\"rs485\"} 0.25"));
  EXPECT_TRUE(has(text, "zelk_edge_broker_connected 1"));
  EXPECT_TRUE(has(text, "zelk_edge_messages_published_total 12"));
  EXPECT_TRUE(has(text, "# TYPE zelk_edge_station_round_trip_seconds histogram"));
}

}  // namespace
}  // namespace edge
