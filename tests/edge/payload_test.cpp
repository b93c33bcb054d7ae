// Sparkplug payloads: each datatype's value field, the Quality property, and the checks of a
// write command against the tag's kind and range.
#include "sparkplug/payload.h"

#include <gtest/gtest.h>

#include "sparkplug_b.pb.h"

namespace edge {
namespace {

using Pb = zelk::sparkplug::Payload;

// The defaults describe a writable tag with no special reading of its raw value, so a case names
// only the setting it varies.
TagConfig tag(TagKind kind, TagAs as = TagAs::Plain, bool writable = true) {
  TagConfig t;
  t.name = "t";
  t.kind = kind;
  t.as = as;
  t.writable = writable;
  return t;
}

// Round trip for a single metric: the payload goes through encodePayload and is parsed back with
// the generated protobuf class, so callers check the bytes on the wire and not the encoder's own
// structures. The datatype comes from datatypeOf, which puts that mapping under test too. The
// payload's own timestamp and sequence number are checked here, the metric's fields by the caller.
Pb::Metric encodeOne(const TagConfig& t, std::uint32_t raw, std::optional<std::int32_t> quality) {
  PayloadOut p;
  p.timestamp = 1234;
  p.seq = 7;
  MetricOut m;
  m.alias = 3;
  m.datatype = datatypeOf(t);
  m.raw = raw;
  m.timestamp = 99;
  m.quality = quality;
  p.metrics.push_back(m);
  Pb pb;
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns one.
  EXPECT_TRUE(pb.ParseFromString(encodePayload(p)));
  EXPECT_EQ(pb.timestamp(), 1234u);
  EXPECT_EQ(pb.seq(), 7u);
  EXPECT_EQ(pb.metrics_size(), 1);
  return pb.metrics(0);
}

TEST(EdgePayload, EachDatatypeTravelsInItsField) {
  auto m = encodeOne(tag(TagKind::Bit), 1, std::nullopt);
  EXPECT_EQ(m.datatype(), kBoolean);
  EXPECT_TRUE(m.boolean_value());
  EXPECT_FALSE(m.has_name());
  EXPECT_EQ(m.alias(), 3u);
  EXPECT_FALSE(m.has_properties());
  // The raw value has bits set above the low 16; only 0xFFFE may survive for a 16-bit tag.
  m = encodeOne(tag(TagKind::Word), 0xFFFFFFFEu, std::nullopt);
  EXPECT_EQ(m.datatype(), kUInt16);
  EXPECT_EQ(m.int_value(), 0xFFFEu);
  m = encodeOne(tag(TagKind::Word, TagAs::Int16), 0xFFFE, std::nullopt);
  EXPECT_EQ(m.datatype(), kInt16);
  EXPECT_EQ(m.int_value(), 0xFFFFFFFEu);  // -2 as the 32-bit two's complement
  // An unsigned 32-bit value travels in the 64-bit field, while Int32 below stays in the 32-bit
  // one. With the top bit set, a sign extension on the way would show up as 0xFFFFFFFF80000001.
  m = encodeOne(tag(TagKind::DoubleWord), 0x80000001u, std::nullopt);
  EXPECT_EQ(m.datatype(), kUInt32);
  EXPECT_EQ(m.long_value(), 0x80000001u);
  m = encodeOne(tag(TagKind::DoubleWord, TagAs::Int32), 0xFFFFFFF0u, std::nullopt);
  EXPECT_EQ(m.datatype(), kInt32);
  EXPECT_EQ(m.int_value(), 0xFFFFFFF0u);
  // The raw bits are reinterpreted as an IEEE 754 float, giving pi; converting the number instead
  // would give about 1.08e9. This is also the case that passes a quality, so a property set must
  // appear.
  m = encodeOne(tag(TagKind::DoubleWord, TagAs::Float), 0x40490FDBu, kQualityStale);
  EXPECT_EQ(m.datatype(), kFloat);
  EXPECT_FLOAT_EQ(m.float_value(), 3.14159274f);
  // Stops the test here if the property is missing, since keys(0) and values(0) below need an
  // element.
  ASSERT_EQ(m.properties().keys_size(), 1);
  EXPECT_EQ(m.properties().keys(0), "Quality");
  EXPECT_EQ(m.properties().values(0).type(), kInt32);
  EXPECT_EQ(m.properties().values(0).int_value(), 500u);
}

// Builds a decoded command metric directly, without protobuf. Only the field that belongs to the
// kind is filled; None falls to the default branch and leaves them all as they were.
MetricIn command(MetricIn::Value kind, double v,
                 std::optional<std::uint32_t> datatype = std::nullopt) {
  MetricIn m;
  m.value = kind;
  m.datatype = datatype;
  switch (kind) {
    case MetricIn::Value::Int:
      // Goes through int64 because converting a negative double straight to an unsigned type is
      // undefined. So -1 becomes the 64-bit -1 and then wraps to 0xFFFFFFFF, the form a negative
      // Int32 has on the wire.
      m.intValue = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
      break;
    case MetricIn::Value::Long:
      m.longValue = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      break;
    case MetricIn::Value::Float:
      m.floatValue = static_cast<float>(v);
      break;
    case MetricIn::Value::Double:
      m.doubleValue = v;
      break;
    case MetricIn::Value::Boolean:
      m.booleanValue = v != 0;
      break;
    default:
      break;
  }
  return m;
}

// One row of the write table. The raw value is compared only when the write is accepted, but the
// reason is compared in every row, so an accepted write must leave it empty.
struct WriteCase {
  TagConfig tag;
  MetricIn metric;
  bool ok;
  std::int32_t raw;
  const char* why;
};

TEST(EdgePayload, WritesAreCheckedAgainstTheTagsKindAndRange) {
  using V = MetricIn::Value;
  // The datatype in the command decides how the integer bits are read: with kInt32, 0xFFFFFFFF is
  // reported as -1, not 4294967295. An accepted raw value is a signed 32-bit number holding the
  // tag's bits, so 4294967295 is expected as -1 and the float 1.5 as 0x3FC00000.
  const WriteCase cases[] = {
      {tag(TagKind::Word), command(V::Int, 65535), true, 65535, ""},
      {tag(TagKind::Word), command(V::Int, 65536), false, 0,
       "65536 is out of range 0..65535 of a UInt16 tag"},
      {tag(TagKind::Word), command(V::Long, 70000, kUInt32), false, 0,
       "70000 is out of range 0..65535 of a UInt16 tag"},
      {tag(TagKind::Word), command(V::Int, -1, kInt32), false, 0,
       "-1 is out of range 0..65535 of a UInt16 tag"},
      {tag(TagKind::Word), command(V::Double, 2.5), false, 0, "2.5 is not a whole number"},
      {tag(TagKind::Word), command(V::Double, 12), true, 12, ""},
      {tag(TagKind::Word), command(V::Boolean, 1), false, 0, "a UInt16 tag takes a number"},
      {tag(TagKind::Word, TagAs::Int16), command(V::Int, -32768, kInt16), true, -32768, ""},
      {tag(TagKind::Word, TagAs::Int16), command(V::Int, 32768, kUInt16), false, 0,
       "32768 is out of range -32768..32767 of a Int16 tag"},
      {tag(TagKind::Bit), command(V::Boolean, 1), true, 1, ""},
      {tag(TagKind::Bit), command(V::Int, 0), true, 0, ""},
      {tag(TagKind::Bit), command(V::Int, 2), false, 0, "a bit takes true or false (or 0, 1)"},
      {tag(TagKind::DoubleWord), command(V::Long, 4294967295.0), true, -1, ""},
      {tag(TagKind::DoubleWord), command(V::Long, 4294967296.0), false, 0,
       "4.29497e+09 is out of range 0..4.29497e+09 of a UInt32 tag"},
      {tag(TagKind::DoubleWord, TagAs::Int32), command(V::Int, -5, kInt32), true, -5, ""},
      {tag(TagKind::DoubleWord, TagAs::Float), command(V::Float, 1.5), true, 0x3FC00000, ""},
      {tag(TagKind::DoubleWord, TagAs::Float), command(V::Double, 1e39), false, 0,
       "1e+39 is out of range for a Float"},
      {tag(TagKind::Word, TagAs::Plain, false), command(V::Int, 1), false, 0,
       "the tag is not writable"},
      {tag(TagKind::Word), command(V::None, 0), false, 0, "the command carries no value"},
  };
  // Numbers the rows from 0, so a failure message points to its row in the table.
  int n = 0;
  for (const WriteCase& c : cases) {
    const WriteCheck got = checkWrite(c.tag, c.metric);
    EXPECT_EQ(got.ok, c.ok) << "case " << n;
    if (c.ok) {
      EXPECT_EQ(got.raw, c.raw) << "case " << n;
    }
    EXPECT_EQ(got.why, c.why) << "case " << n;
    ++n;
  }
}

TEST(EdgePayload, ACommandIsDecodedWithNameAliasTypeAndValue) {
  Pb pb;
  auto* a = pb.add_metrics();
  a->set_name("Node Control/Rebirth");
  a->set_datatype(kBoolean);
  a->set_boolean_value(true);
  // The second metric is known by its alias alone, with no name set.
  auto* b = pb.add_metrics();
  b->set_alias(9);
  b->set_datatype(kInt16);
  b->set_int_value(0xFFFFFFFBu);
  std::vector<MetricIn> got;
  ASSERT_TRUE(decodeCommand(pb.SerializeAsString(), &got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Node Control/Rebirth");
  EXPECT_EQ(got[0].value, MetricIn::Value::Boolean);
  EXPECT_TRUE(got[0].booleanValue);
  EXPECT_EQ(got[1].alias, std::optional<std::uint64_t>(9));
  // Feeds the decoded metric to checkWrite, so decoding and checking must agree on the sign:
  // 0xFFFFFFFB with kInt16 is -5.
  EXPECT_EQ(checkWrite(tag(TagKind::Word, TagAs::Int16), got[1]).raw, -5);
  // Each 0xFF byte says that another byte of the varint follows, so the first field tag never ends
  // and parsing must fail.
  EXPECT_FALSE(decodeCommand(std::string("\xFF\xFF\xFF", 3), &got));
}

}  // namespace
}  // namespace edge
