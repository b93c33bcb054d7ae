// History records and alerts as outbox records: names, keys, and which alerts are new.
#include "history/history_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "history/alarm_records.h"
#include "sparkplug/payload.h"

namespace edge {
namespace {

StationConfig stationWithTag() {
  StationConfig st;
  st.name = "rtu1";
  TagConfig level;
  level.name = "level";
  level.address = 0x100;
  level.kind = TagKind::Word;
  st.tags.push_back(level);
  TagConfig running;  // a bit at the same address: a digital record's tag
  running.name = "running";
  running.address = 0x100;
  running.kind = TagKind::Bit;
  st.tags.push_back(running);
  return st;
}

TEST(HistoryRecordsTest, MetricNamesByTagChronologyAndSamplingTable) {
  const StationConfig st = stationWithTag();
  struct Case {
    std::int32_t table;
    std::uint32_t ident;
    const char* name;
  } cases[] = {
      {2, 0x00038100u, "level"},    // analog chronology, the tag's address
      {5, 0x00018100u, "level"},    // a sampling table of the tag's address
      {1, 0x00010100u, "running"},  // digital chronology: the bit tag of that address
      {1, 0x00010400u, "History/Chronology/0x00010400"},
      {3, 0x0000DA10u, "History/Sampling/3/0x5A10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(historyMetricName(st, c.table, c.ident), c.name) << c.table << " " << c.ident;
}

TEST(HistoryRecordsTest, ARecordsKeyNameDatatypeValueAndTime) {
  const StationConfig st = stationWithTag();
  const HistoryRecord digital{1709290800u, 0x00010400u, 1}, analog{1709290830u, 0x8100u, -5};
  const OutboxRecord d = historyRecord(st, 1, digital, 1);
  EXPECT_EQ(d.key, "rtu1/1/1709290800/0x00010400/1");
  EXPECT_EQ(d.station, "rtu1");
  EXPECT_EQ(d.metric, "History/Chronology/0x00010400");
  EXPECT_EQ(d.datatype, kInt32);
  EXPECT_EQ(d.value, 1);
  const OutboxRecord a = historyRecord(st, 2, analog, 0);
  EXPECT_EQ(a.key, "rtu1/2/1709290830/0x00008100/0");
  EXPECT_EQ(a.datatype, kUInt16);  // the tag's
  EXPECT_EQ(a.metric, "level");
  EXPECT_EQ(a.timestampMs, 1709290830000u);
  EXPECT_EQ(static_cast<std::uint32_t>(a.value), 0xFFFFFFFBu);
  EXPECT_EQ(positionKey("rtu1", 3), "position/rtu1/3");
}

TEST(AlarmRecordsTest, NewAlertsFromTheCounters) {
  const AlertCounters first{3, 2};
  struct Case {
    const AlertCounters* before;
    AlertCounters now;
    std::uint32_t fresh;
  } cases[] = {
      {nullptr, {0, 0}, 0},     // an empty stack
      {nullptr, {3, 2}, 3},     // first read: what the stack holds
      {&first, {3, 2}, 0},      // unchanged
      {&first, {5, 4}, 2},      // two more
      {&first, {256, 1}, 255},  // wrapped: 255 new, through 255 to 1
      {&first, {2, 4}, 2},      // emptied and two written: no more than stored
  };
  for (const Case& c : cases)
    EXPECT_EQ(newAlerts(c.before, c.now), c.fresh) << c.now.stored << "/" << c.now.newest;
  AlertCounters back;
  std::uint64_t taken = 0;
  ASSERT_TRUE(countersOf(countersText({256, 7}, 1234), &back, &taken));
  EXPECT_EQ(back.stored, 256u);
  EXPECT_EQ(back.newest, 7u);
  EXPECT_EQ(taken, 1234u);
  EXPECT_FALSE(countersOf("none", &back, &taken));
}

TEST(AlarmRecordsTest, AnAlertIsAStringWithItsStatusAttributeFormatAndTime) {
  StationConfig st;
  st.name = "rtu1";
  AlertRecord a[2] = {};
  a[0].code = 4;
  a[0].attribute = 0x12;
  a[0].statusBit7 = 1;
  a[0].time = 1706781072u;
  std::strcpy(a[0].text, "PUMP1   ..01/02/24 10:11:12 Started");
  a[1].code = 5;
  a[1].statusBit6 = 1;
  a[1].time = 0xFFFFFFFFu;  // no date in its text
  a[1].attribute = 0x03;
  const std::int32_t formats[2] = {1, 0};  // the marked layout, then the older one
  const std::vector<OutboxRecord> out = alarmRecords(st, a, formats, 2, 40, 1799000000000u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].metric, "Alarms/4");
  EXPECT_EQ(out[0].datatype, kString);
  EXPECT_EQ(out[0].text, "PUMP1   ..01/02/24 10:11:12 Started");
  EXPECT_EQ(out[0].timestampMs, 1706781072000u);
  EXPECT_EQ(out[0].key, "rtu1/alarm/40/4");
  using Properties = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(out[0].properties, (Properties{{"status", 0x80}, {"attribute", 0x12}, {"format", 1}}));
  EXPECT_EQ(out[1].timestampMs, 1799000000000u);
  EXPECT_EQ(out[1].key, "rtu1/alarm/41/5");
  EXPECT_EQ(out[1].properties, (Properties{{"status", 0x40}, {"attribute", 0x03}, {"format", 0}}));
}

}  // namespace
}  // namespace edge
