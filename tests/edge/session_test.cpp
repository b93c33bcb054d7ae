// The Sparkplug session without a broker: births, data by exception with aliases only, quality
// on stale and bad values, deaths, seq wrapping, and the commands it accepts or refuses.
#include "sparkplug/session.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "sparkplug/payload.h"
#include "sparkplug_b.pb.h"

namespace edge {
namespace {

using Pb = zelk::sparkplug::Payload;

// Goes through the real parser, so the tests rest on the indexes it gives: station 0 with tag 0
// "a" (a writable word) and tag 1 "b" (a bit, not writable). The session numbers their aliases
// from 1, so a is 1 and b is 2.
Config config() {
  const ConfigResult r = parseConfig(R"([node]
group = "g"
name = "n"
[[line]]
name = "l"
serial = "/dev/x"
[[station]]
name = "rtu"
line = "l"
address = 1
  [[station.tag]]
  name = "a"
  address = 1
  kind = "word"
  writable = true
  [[station.tag]]
  name = "b"
  address = 2
  kind = "bit"
)",
                                     "s.toml");
  // Not fatal: after a failed parse the caller still gets r.config, and later failures in the same
  // test may only follow from this one.
  EXPECT_TRUE(r.ok());
  return r.config;
}

Pb decode(const Outgoing& o) {
  Pb pb;
  EXPECT_TRUE(pb.ParseFromString(o.payload));
  return pb;
}

// Each sample is {tag index, raw value, quality}, with 192 for good and 0 for bad. The station is
// fixed at 0, the only one in config().
StationEvent event(StationEvent::Kind kind, std::vector<TagSample> samples) {
  StationEvent e;
  e.kind = kind;
  e.station = 0;
  e.samples = std::move(samples);
  e.timestampMs = 5000;
  return e;
}

class EdgeSession : public ::testing::Test {
 protected:
  // Must stay above session, which is built from it: members are initialised in the order they are
  // declared.
  Config cfg = config();
  Session session{cfg};
  std::vector<std::string> log;
};

TEST_F(EdgeSession, BirthsCarryBdSeqRebirthAndEveryTagWithNameAliasAndQuality) {
  // Before the births the event publishes nothing, but its values are kept: the 42 given here
  // comes out in the DBIRTH below. The log line is written all the same.
  EXPECT_TRUE(
      session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 42, 192}, {1, 1, 192}}), &log)
          .empty());
  EXPECT_EQ(log, std::vector<std::string>{"station rtu online (line l, address 1)"});
  const auto out = session.births(7, 1000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].topic, "spBv1.0/g/NBIRTH/n");
  const Pb nbirth = decode(out[0]);
  EXPECT_EQ(nbirth.seq(), 0u);
  EXPECT_EQ(nbirth.metrics(0).name(), "bdSeq");
  EXPECT_EQ(nbirth.metrics(0).long_value(), 7u);
  EXPECT_EQ(nbirth.metrics(1).name(), "Node Control/Rebirth");
  EXPECT_FALSE(nbirth.metrics(1).boolean_value());
  EXPECT_EQ(out[1].topic, "spBv1.0/g/DBIRTH/n/rtu");
  const Pb dbirth = decode(out[1]);
  // One sequence runs through node and device messages: NBIRTH took 0, so the first DBIRTH has 1.
  EXPECT_EQ(dbirth.seq(), 1u);
  ASSERT_EQ(dbirth.metrics_size(), 2);
  EXPECT_EQ(dbirth.metrics(0).name(), "a");
  EXPECT_EQ(dbirth.metrics(0).alias(), 1u);
  EXPECT_EQ(dbirth.metrics(0).int_value(), 42u);
  EXPECT_EQ(dbirth.metrics(0).properties().values(0).int_value(), 192u);
  EXPECT_EQ(dbirth.metrics(1).alias(), 2u);
  EXPECT_EQ(session.nodeDeath(7, 1000).topic, "spBv1.0/g/NDEATH/n");
  // The death carries the same bdSeq as the birth (7), which is how a host application tells which
  // connection has ended. It has no seq, being outside the sequence of the messages.
  EXPECT_EQ(decode(session.nodeDeath(7, 1000)).metrics(0).long_value(), 7u);
  EXPECT_FALSE(decode(session.nodeDeath(7, 1000)).has_seq());
}

TEST_F(EdgeSession, OnlyChangedValuesGoOutByAliasAndQualityOnlyWhereItChanged) {
  session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 42, 192}, {1, 1, 192}}), &log);
  session.births(0, 1000);
  // Same values and qualities as in the births, so there is no message at all rather than an empty
  // one.
  EXPECT_TRUE(
      session.onEvent(event(StationEvent::Kind::Poll, {{0, 42, 192}, {1, 1, 192}}), &log).empty());
  auto out = session.onEvent(event(StationEvent::Kind::Poll, {{0, 43, 192}, {1, 1, 192}}), &log);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].topic, "spBv1.0/g/DDATA/n/rtu");
  Pb d = decode(out[0]);
  ASSERT_EQ(d.metrics_size(), 1);
  EXPECT_FALSE(d.metrics(0).has_name());
  EXPECT_EQ(d.metrics(0).alias(), 1u);
  EXPECT_EQ(d.metrics(0).int_value(), 43u);
  // The quality stayed at 192, so only the value is sent; a receiver keeps the quality it had.
  EXPECT_FALSE(d.metrics(0).has_properties());
  // An exception answer for b: null with Quality 0; then good again with its value.
  d = decode(
      session.onEvent(event(StationEvent::Kind::Poll, {{0, 43, 192}, {1, 0, 0}}), &log).at(0));
  // Only b is in the message, since a stayed at 43 with quality 192. The raw 0 that came with the
  // bad quality is not sent as a value.
  ASSERT_EQ(d.metrics_size(), 1);
  EXPECT_TRUE(d.metrics(0).is_null());
  EXPECT_EQ(d.metrics(0).properties().values(0).int_value(), 0u);
  d = decode(
      session.onEvent(event(StationEvent::Kind::Poll, {{0, 43, 192}, {1, 1, 192}}), &log).at(0));
  EXPECT_TRUE(d.metrics(0).boolean_value());
  EXPECT_EQ(d.metrics(0).properties().values(0).int_value(), 192u);
}

TEST_F(EdgeSession, ASilentStationIsStaleThenDeadThenBornAgain) {
  session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 42, 192}, {1, 1, 192}}), &log);
  session.births(0, 1000);
  log.clear();
  // A failed poll brings no samples, so the session sends both tags again from what it kept, with
  // quality 500. The change of quality alone is enough to send them.
  Pb d = decode(session.onEvent(event(StationEvent::Kind::FirstFailure, {}), &log).at(0));
  ASSERT_EQ(d.metrics_size(), 2);
  for (const auto& m : d.metrics()) EXPECT_EQ(m.properties().values(0).int_value(), 500u);
  EXPECT_EQ(d.metrics(0).int_value(), 42u);  // the last value, marked stale
  auto out = session.onEvent(event(StationEvent::Kind::WentOffline, {}), &log);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].topic, "spBv1.0/g/DDEATH/n/rtu");
  EXPECT_EQ(log.back(), "station rtu offline (no answer to 3 polls in a row)");
  EXPECT_TRUE(session.deviceDeaths(6000).empty());  // dead already
  // Coming back needs no new call of births(): the session is still connected, so the event itself
  // returns the DBIRTH with the new values.
  out = session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 50, 192}, {1, 1, 192}}), &log);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].topic, "spBv1.0/g/DBIRTH/n/rtu");
  d = decode(out[0]);
  EXPECT_EQ(d.metrics(0).int_value(), 50u);
  EXPECT_EQ(d.metrics(0).properties().values(0).int_value(), 192u);
  // The station is born again and so has a death to send, unlike at the same call above.
  EXPECT_EQ(session.deviceDeaths(6000).size(), 1u);
}

TEST_F(EdgeSession, SeqCountsEveryMessageAndWrapsAfter255) {
  session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 0, 192}, {1, 0, 192}}), &log);
  session.births(0, 1000);  // seq 0 and 1
  std::vector<std::uint64_t> seqs;
  // Each round changes tag a alone and gives one DDATA, so the message for v has seq (v + 1) mod
  // 256: v = 1 has 2, v = 254 has 255 and v = 255 has 0. Indexes into seqs are one less than v.
  for (std::uint32_t v = 1; v <= 256; ++v)
    seqs.push_back(
        decode(session.onEvent(event(StationEvent::Kind::Poll, {{0, v, 192}, {1, 0, 192}}), &log)
                   .at(0))
            .seq());
  EXPECT_EQ(seqs.front(), 2u);
  EXPECT_EQ(seqs[253], 255u);
  EXPECT_EQ(seqs[254], 0u);
  EXPECT_EQ(seqs[255], 1u);
}

TEST_F(EdgeSession, NothingIsPublishedBeforeTheBirthsOrAfterTheConnectionIsLost) {
  EXPECT_TRUE(
      session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 1, 192}, {1, 0, 192}}), &log)
          .empty());
  session.births(0, 1000);
  session.connectionLost();
  EXPECT_TRUE(
      session.onEvent(event(StationEvent::Kind::Poll, {{0, 2, 192}, {1, 0, 192}}), &log).empty());
  // The station still answers, but without a connection there is nobody to send its death to.
  EXPECT_TRUE(session.deviceDeaths(6000).empty());
  // The next births carry the value of the meantime.
  EXPECT_EQ(decode(session.births(1, 7000).at(1)).metrics(0).int_value(), 2u);
}

// An empty name or an absent alias leaves that field out, so a command can address its tag by
// either one alone. intValue is ignored for kBoolean, and boolean for other datatypes.
std::string commandPayload(const std::string& name, std::optional<std::uint64_t> alias,
                           std::uint32_t datatype, std::uint32_t intValue, bool boolean = false) {
  Pb pb;
  auto* m = pb.add_metrics();
  if (!name.empty()) m->set_name(name);
  if (alias) m->set_alias(*alias);
  m->set_datatype(datatype);
  if (datatype == kBoolean)
    m->set_boolean_value(boolean);
  else
    m->set_int_value(intValue);
  return pb.SerializeAsString();
}

TEST_F(EdgeSession, CommandsRebirthAndCheckedWrites) {
  // The session only reports that a rebirth is wanted; publishing the births is left to the
  // caller. No births were made here, so commands are taken without them.
  CommandResult r = session.onCommand(
      "spBv1.0/g/NCMD/n", commandPayload("Node Control/Rebirth", {}, kBoolean, 0, true));
  EXPECT_TRUE(r.rebirth);
  EXPECT_TRUE(r.log.empty());
  r = session.onCommand("spBv1.0/g/DCMD/n/rtu", commandPayload("a", {}, kUInt16, 9));
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_EQ(r.writes[0].tag, 0u);
  EXPECT_EQ(r.writes[0].raw, 9);
  r = session.onCommand("spBv1.0/g/DCMD/n/rtu", commandPayload("", 1, kUInt16, 10));
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_EQ(r.writes[0].raw, 10);
  // The limits come from the tag, not from the datatype sent: 70000 fits the UInt32 of the command
  // but not the word behind a. The last case goes by alias 2, and its log line still names b.
  const std::pair<std::string, std::string> refused[] = {
      {commandPayload("b", {}, kBoolean, 0, true),
       "write to rtu tag b refused: the tag is not writable"},
      {commandPayload("a", {}, kUInt32, 70000),
       "write to rtu tag a refused: 70000 is out of range 0..65535 of a UInt16 tag"},
      {commandPayload("zz", {}, kUInt16, 1), "write to rtu 'zz' refused: no such tag"},
      {commandPayload("", 2, kBoolean, 0, true),
       "write to rtu tag b refused: the tag is not writable"},
  };
  for (const auto& [payload, line] : refused) {
    r = session.onCommand("spBv1.0/g/DCMD/n/rtu", payload);
    EXPECT_TRUE(r.writes.empty());
    // The count is for this one command, not a running total: it is 1 in each round.
    EXPECT_EQ(r.refusedWrites, 1u);
    EXPECT_EQ(r.log, std::vector<std::string>{line});
  }
  r = session.onCommand("spBv1.0/g/DCMD/n/other", commandPayload("a", {}, kUInt16, 1));
  EXPECT_EQ(r.log, std::vector<std::string>{"DCMD for unknown device 'other' refused"});
}

TEST_F(EdgeSession, AlarmsAcknowledgeOnlyAsBooleanTrueOnAStationWithAlarms) {
  const std::string topic = "spBv1.0/g/DCMD/n/rtu";
  const std::string ack = commandPayload("Alarms/Acknowledge", {}, kBoolean, 0, true);
  CommandResult r = session.onCommand(topic, ack);
  EXPECT_TRUE(r.writes.empty());
  EXPECT_EQ(r.log,
            std::vector<std::string>{"DCMD Alarms/Acknowledge for rtu refused: no alarms there"});
  Config withAlarms = config();
  // Set before the Session is built from this Config. The same command is refused above, where the
  // station has no alarms.
  withAlarms.stations[0].alarms = true;
  Session alarmed(withAlarms);
  r = alarmed.onCommand(topic, ack);
  ASSERT_EQ(r.writes.size(), 1u);
  // An acknowledge travels in the list of writes with kAcknowledgeAlarms in place of a tag index,
  // so code that carries out writes has to check for it before looking up a tag.
  EXPECT_EQ(r.writes[0].tag, kAcknowledgeAlarms);
  EXPECT_EQ(r.writes[0].raw, 0x0081);
  r = alarmed.onCommand(topic, commandPayload("Alarms/Acknowledge", {}, kBoolean, 0, false));
  EXPECT_TRUE(r.writes.empty());
  EXPECT_EQ(r.refusedWrites, 1u);
}

TEST_F(EdgeSession, HistoricalDataOnlyForABornStationTagsByAlias) {
  // No datatype is set here, yet UInt16 goes out below.
  MetricOut tagged;
  tagged.name = "a";
  tagged.timestamp = 1000;
  tagged.raw = 7;
  MetricOut other;
  other.name = "History/Chronology/0x00010400";
  other.datatype = kInt32;
  other.timestamp = 2000;
  // Refused because rtu is not born yet; false here means that there is no message, as the result
  // is an optional.
  EXPECT_FALSE(session.historicalData("rtu", {tagged}, 9000));
  session.births(0, 5000);
  // The births came first this time, so this event is what makes rtu born.
  session.onEvent(event(StationEvent::Kind::WentOnline, {{0, 1, 192}, {1, 0, 192}}), &log);
  EXPECT_EQ(session.bornStations(), std::vector<std::string>{"rtu"});
  EXPECT_FALSE(session.historicalData("nobody", {tagged}, 9000));
  const std::optional<Outgoing> out = session.historicalData("rtu", {tagged, other}, 9000);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->topic, "spBv1.0/g/DDATA/n/rtu");
  const Pb pb = decode(*out);
  ASSERT_EQ(pb.metrics_size(), 2);
  EXPECT_FALSE(pb.metrics(0).has_name());
  // The tag's name is replaced by its alias, while the other metric, which is no tag of the
  // station, keeps its name.
  EXPECT_EQ(pb.metrics(0).alias(), session.aliasOf(0, 0));
  EXPECT_EQ(pb.metrics(0).datatype(), kUInt16);
  EXPECT_TRUE(pb.metrics(0).is_historical());
  // Each metric keeps the time of its own value; the 9000 passed to the call does not replace it.
  EXPECT_EQ(pb.metrics(0).timestamp(), 1000u);
  EXPECT_EQ(pb.metrics(1).name(), "History/Chronology/0x00010400");
  EXPECT_TRUE(pb.metrics(1).is_historical());
  // Losing the connection ends the births too, so no station counts as born until births are made
  // again.
  session.connectionLost();
  EXPECT_TRUE(session.bornStations().empty());
}

}  // namespace
}  // namespace edge
