// Sparkplug B payloads the node sends and the commands it receives, as plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"

namespace edge {

// Sparkplug datatype codes.
enum Datatype : std::uint32_t {
  kInt16 = 2,
  kInt32 = 3,
  kInt64 = 4,
  kUInt16 = 6,
  kUInt32 = 7,
  kUInt64 = 8,
  kFloat = 9,
  kDouble = 10,
  kBoolean = 11,
  kString = 12,
};

// Quality property values.
constexpr std::int32_t kQualityGood = 192;
constexpr std::int32_t kQualityStale = 500;
constexpr std::int32_t kQualityBad = 0;

std::uint32_t datatypeOf(const TagConfig& tag);

// A metric property besides Quality: an Int32, Int64 or String value.
struct PropertyOut {
  std::string name;
  std::uint32_t type = kInt32;
  std::int64_t number = 0;
  std::string text;
};

struct MetricOut {
  std::string name;  // empty: sent by alias only
  std::optional<std::uint64_t> alias;
  std::uint32_t datatype = kUInt16;
  std::uint64_t timestamp = 0;
  bool isNull = false;
  // The value: a tag's raw 32 bits from the RTU (shown as the datatype says), or a long.
  std::uint32_t raw = 0;
  std::uint64_t longValue = 0;
  std::optional<std::int32_t> quality;
  bool historical = false;
  std::string text;  // a String metric's value
  std::vector<PropertyOut> properties;
};

struct PayloadOut {
  std::uint64_t timestamp = 0;
  std::optional<std::uint64_t> seq;
  std::vector<MetricOut> metrics;
};

std::string encodePayload(const PayloadOut& payload);

// A metric of a command (NCMD, DCMD) as received.
struct MetricIn {
  std::string name;
  std::optional<std::uint64_t> alias;
  std::optional<std::uint32_t> datatype;
  enum class Value { None, Int, Long, Float, Double, Boolean, Other } value = Value::None;
  std::uint32_t intValue = 0;
  std::uint64_t longValue = 0;
  float floatValue = 0;
  double doubleValue = 0;
  bool booleanValue = false;
};

// False when the bytes are no Sparkplug B payload.
bool decodeCommand(const std::string& bytes, std::vector<MetricIn>* metrics);

// The RTU's raw value that a command asks to write to a tag, or the reason it is refused
// (the value does not fit the tag's kind and range).
struct WriteCheck {
  bool ok = false;
  std::int32_t raw = 0;
  std::string why;
};
WriteCheck checkWrite(const TagConfig& tag, const MetricIn& metric);

// The value a raw reading shows as, as text (logs).
std::string valueText(const TagConfig& tag, std::uint32_t raw);

}  // namespace edge
