// Encoding the node's Sparkplug B payloads and decoding the commands it receives.
#include "sparkplug/payload.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "sparkplug_b.pb.h"

namespace edge {
namespace {

using PbPayload = zelk::sparkplug::Payload;

// Translates between the node's metric structs and Sparkplug protobuf bytes, and decides whether a
// received command may be written to a tag. Outgoing metrics pass through encodePayload, where
// setValue picks the protobuf field from the datatype. Incoming bytes become MetricIn entries in
// decodeCommand; checkWrite then tests one against its tag, using numberOf to bring the numeric
// fields to one type, and yields either raw bits or a reason for refusal. The functions share no
// state.
float asFloat(std::uint32_t raw) {
  float f;
  std::memcpy(&f, &raw, sizeof f);
  return f;
}

std::uint32_t floatBits(float f) {
  std::uint32_t raw;
  std::memcpy(&raw, &f, sizeof raw);
  return raw;
}

// Only the member that fits the datatype is read: text for strings, longValue for 64-bit integers,
// raw for the rest. An Int16 with raw 0xFFFE is -2 and goes out as 4294967294. Int32 takes the
// default branch, where raw already holds its two's complement.
void setValue(const MetricOut& m, PbPayload::Metric* pb) {
  switch (m.datatype) {
    case kBoolean:
      pb->set_boolean_value(m.raw != 0);
      break;
    case kUInt16:
      pb->set_int_value(m.raw & 0xFFFFu);
      break;
    case kInt16:
      // Signed values travel as the 32-bit two's complement of their value.
      pb->set_int_value(static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<std::int16_t>(m.raw & 0xFFFFu))));
      break;
    case kFloat:
      pb->set_float_value(asFloat(m.raw));
      break;
    case kUInt32:
      // Sparkplug carries UInt32 in the 64-bit field.
      pb->set_long_value(m.raw);
      break;
    case kString:
      pb->set_string_value(m.text);
      break;
    case kInt64:
    case kUInt64:
      pb->set_long_value(m.longValue);
      break;
    default:
      pb->set_int_value(m.raw);
      break;
  }
}

bool isSignedInt(std::optional<std::uint32_t> datatype) {
  return datatype && (*datatype == 1 || *datatype == 2 || *datatype == 3);
}

// The number a command's metric carries, or false when it carries none.
bool numberOf(const MetricIn& m, long double* out, bool* integral) {
  *integral = true;
  // The wire fields are unsigned, so the sign comes from the datatype sent along. An int field of
  // 0xFFFFFFFF is -1 with a signed datatype and 4294967295 without one, which a later range check
  // may then refuse.
  switch (m.value) {
    case MetricIn::Value::Int:
      *out = isSignedInt(m.datatype)
                 ? static_cast<long double>(static_cast<std::int32_t>(m.intValue))
                 : static_cast<long double>(m.intValue);
      return true;
    case MetricIn::Value::Long:
      *out = (m.datatype && *m.datatype == kInt64)
                 ? static_cast<long double>(static_cast<std::int64_t>(m.longValue))
                 : static_cast<long double>(m.longValue);
      return true;
    case MetricIn::Value::Float:
    case MetricIn::Value::Double: {
      const double d = m.value == MetricIn::Value::Float ? m.floatValue : m.doubleValue;
      // NaN has to stop here: it compares false with both ends of a range and would pass the
      // checks in checkWrite.
      if (!std::isfinite(d)) return false;
      *out = d;
      *integral = std::floor(d) == d;
      return true;
    }
    default:
      return false;
  }
}

WriteCheck refuse(const std::string& why) {
  WriteCheck c;
  c.why = why;
  return c;
}

WriteCheck accept(std::int32_t raw) {
  WriteCheck c;
  c.ok = true;
  c.raw = raw;
  return c;
}

std::string numberText(long double v) {
  std::ostringstream s;
  s << static_cast<double>(v);
  return s.str();
}

}  // namespace

std::uint32_t datatypeOf(const TagConfig& tag) {
  switch (tag.kind) {
    case TagKind::Bit:
      return kBoolean;
    case TagKind::Word:
      return tag.as == TagAs::Int16 ? kInt16 : kUInt16;
    case TagKind::DoubleWord:
      return tag.as == TagAs::Int32 ? kInt32 : tag.as == TagAs::Float ? kFloat : kUInt32;
  }
  return kUInt16;
}

std::string encodePayload(const PayloadOut& payload) {
  PbPayload pb;
  pb.set_timestamp(payload.timestamp);
  if (payload.seq) pb.set_seq(*payload.seq);
  for (const MetricOut& m : payload.metrics) {
    PbPayload::Metric* metric = pb.add_metrics();
    if (!m.name.empty()) metric->set_name(m.name);
    if (m.alias) metric->set_alias(*m.alias);
    metric->set_timestamp(m.timestamp);
    metric->set_datatype(m.datatype);
    // A null metric keeps its datatype but gets no value field, since the flag stands in place of
    // a value.
    if (m.isNull)
      metric->set_is_null(true);
    else
      setValue(m, metric);
    if (m.historical) metric->set_is_historical(true);
    if (m.quality) {
      PbPayload::PropertySet* props = metric->mutable_properties();
      // A property set is two parallel lists, so each key needs exactly one value added at the
      // same position. The loop below appends to this same set, after Quality when there is one.
      props->add_keys("Quality");
      PbPayload::PropertyValue* v = props->add_values();
      v->set_type(kInt32);
      v->set_int_value(static_cast<std::uint32_t>(*m.quality));
    }
    for (const PropertyOut& p : m.properties) {
      PbPayload::PropertySet* props = metric->mutable_properties();
      props->add_keys(p.name);
      PbPayload::PropertyValue* v = props->add_values();
      v->set_type(p.type);
      if (p.type == kString)
        v->set_string_value(p.text);
      else if (p.type == kInt64 || p.type == kUInt64)
        v->set_long_value(static_cast<std::uint64_t>(p.number));
      else
        v->set_int_value(static_cast<std::uint32_t>(p.number));
    }
  }
  return pb.SerializeAsString();
}

bool decodeCommand(const std::string& bytes, std::vector<MetricIn>* metrics) {
  PbPayload pb;
  // On a parse failure the caller's list is left as it was; it is cleared only once the bytes have
  // parsed.
  if (!pb.ParseFromString(bytes)) return false;
  metrics->clear();
  for (const PbPayload::Metric& m : pb.metrics()) {
    MetricIn in;
    // Name, alias and datatype are copied only when present, so a command that names its metric by
    // alias alone can be told from one with an empty name.
    if (m.has_name()) in.name = m.name();
    if (m.has_alias()) in.alias = m.alias();
    if (m.has_datatype()) in.datatype = m.datatype();
    switch (m.value_case()) {
      case PbPayload::Metric::kIntValue:
        in.value = MetricIn::Value::Int;
        in.intValue = m.int_value();
        break;
      case PbPayload::Metric::kLongValue:
        in.value = MetricIn::Value::Long;
        in.longValue = m.long_value();
        break;
      case PbPayload::Metric::kFloatValue:
        in.value = MetricIn::Value::Float;
        in.floatValue = m.float_value();
        break;
      case PbPayload::Metric::kDoubleValue:
        in.value = MetricIn::Value::Double;
        in.doubleValue = m.double_value();
        break;
      case PbPayload::Metric::kBooleanValue:
        in.value = MetricIn::Value::Boolean;
        in.booleanValue = m.boolean_value();
        break;
      case PbPayload::Metric::VALUE_NOT_SET:
        in.value = MetricIn::Value::None;
        break;
      default:
        // Value kinds not handled above are kept as Other rather than dropped; checkWrite then
        // refuses them because numberOf finds no number in them.
        in.value = MetricIn::Value::Other;
        break;
    }
    metrics->push_back(in);
  }
  return true;
}

WriteCheck checkWrite(const TagConfig& tag, const MetricIn& m) {
  if (!tag.writable) return refuse("the tag is not writable");
  if (m.value == MetricIn::Value::None) return refuse("the command carries no value");
  if (tag.kind == TagKind::Bit) {
    if (m.value == MetricIn::Value::Boolean) return accept(m.booleanValue ? 1 : 0);
    long double v;
    bool integral;
    // The order matters: v and integral are meaningful only after numberOf returned true. A float
    // 1.0 is accepted as 1, while 0.5 and 2 are refused.
    if (numberOf(m, &v, &integral) && integral && (v == 0 || v == 1))
      return accept(static_cast<std::int32_t>(v));
    return refuse("a bit takes true or false (or 0, 1)");
  }
  long double v;
  bool integral;
  if (m.value == MetricIn::Value::Boolean || !numberOf(m, &v, &integral))
    return refuse(std::string("a ") + datatypeName(tag) + " tag takes a number");
  if (tag.as == TagAs::Float) {
    if (std::fabs(v) > 3.402823466e38L)
      return refuse(numberText(v) + " is out of range for a Float");
    // For a Float tag, raw holds the bit pattern and not a rounded number: 1.5 becomes 0x3FC00000.
    // valueText reverses this through asFloat.
    return accept(static_cast<std::int32_t>(floatBits(static_cast<float>(v))));
  }
  if (!integral) return refuse(numberText(v) + " is not a whole number");
  // These bounds are those of an unsigned word; the next lines replace them for signed words and
  // for double words. Both ends are allowed.
  long double low = 0, high = 65535;
  if (tag.kind == TagKind::Word && tag.as == TagAs::Int16) low = -32768, high = 32767;
  if (tag.kind == TagKind::DoubleWord) {
    low = tag.as == TagAs::Int32 ? -2147483648.0L : 0;
    high = tag.as == TagAs::Int32 ? 2147483647.0L : 4294967295.0L;
  }
  if (v < low || v > high)
    return refuse(numberText(v) + " is out of range " + numberText(low) + ".." + numberText(high) +
                  " of a " + datatypeName(tag) + " tag");
  // Going through 64 bits and then unsigned keeps the upper half of the UInt32 range: 4294967295
  // is stored as raw -1, the same 32 bits, where a direct conversion from floating point to int32
  // would be undefined.
  const std::int64_t whole = static_cast<std::int64_t>(v);
  return accept(static_cast<std::int32_t>(static_cast<std::uint32_t>(whole)));
}

std::string valueText(const TagConfig& tag, std::uint32_t raw) {
  std::ostringstream s;
  switch (datatypeOf(tag)) {
    case kBoolean:
      return raw ? "true" : "false";
    case kUInt16:
      s << (raw & 0xFFFFu);
      break;
    case kInt16:
      // Only the low 16 bits count for a word, so 0x0000FFFE and 0xFFFFFFFE both print -2.
      s << static_cast<std::int16_t>(raw & 0xFFFFu);
      break;
    case kInt32:
      s << static_cast<std::int32_t>(raw);
      break;
    case kFloat:
      // Default stream formatting keeps six significant digits, so 1234567 prints as 1.23457e+06.
      s << asFloat(raw);
      break;
    default:
      s << raw;
      break;
  }
  return s.str();
}

}  // namespace edge
