// The edge node's configuration: what the TOML file holds, once read and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace edge {

enum class TagKind { Bit, Word, DoubleWord };
// How a register value is shown: as it is (bits Boolean, words UInt16, double words UInt32), or
// signed, or a double word as an IEEE 754 single (first register high).
enum class TagAs { Plain, Int16, Int32, Float };

struct TagConfig {
  std::string name;
  std::uint32_t address = 0;  // absolute (given, or from type + index)
  TagKind kind = TagKind::Word;
  TagAs as = TagAs::Plain;
  bool writable = false;
  int sourceLine = 0;
};

struct StationConfig {
  std::string name;
  std::string line;
  std::size_t lineIndex = 0;
  std::uint32_t address = 1;
  std::int32_t deviceType = -1;
  std::uint32_t pollMs = 1000;
  std::uint32_t offlineAfter = 3;
  std::uint32_t reprobeMaxS = 60;
  bool history = false;               // the RTU's chronologies and sampling tables, backfilled
  std::uint32_t historyEveryS = 300;  // between incremental downloads
  std::uint32_t historyTables = 0;    // tables 1..n; 0: as many as the RTU says it has
  bool alarms = false;                // the RTU's alert stack
  std::vector<TagConfig> tags;
  int sourceLine = 0;
};

struct LineConfig {
  std::string name;
  bool serial = true;
  std::string device;  // serial device path
  std::uint32_t baud = 9600;
  char parity = 'N';
  int stopBits = 1;
  std::string tcp;  // host:port
  std::uint32_t timeoutMs = 1000;
  std::uint32_t retries = 3;
  std::uint32_t gapMs = 0;
  int sourceLine = 0;
};

struct MqttConfig {
  std::string url = "tcp://127.0.0.1:1883";
  std::string caFile, certFile, keyFile;
  std::string username;
  std::string passwordFile;
  std::uint32_t keepaliveS = 30;
  std::string primaryHost;
  std::uint32_t replayWindowS = 30;  // acknowledged history kept to be sent again
};

struct NodeConfig {
  std::string group;
  std::string name;
  std::string stateDir = "zelk-edge-state";
  double outboxMaxMb = 256;  // the outbox's bound in MiB (> 0; a fraction allowed): downloads wait
                             // once it is reached
};

struct Config {
  NodeConfig node;
  MqttConfig mqtt;
  std::string metricsListen = "127.0.0.1:9108";
  std::vector<LineConfig> lines;
  std::vector<StationConfig> stations;
};

struct ConfigError {
  std::string file;
  int line = 0;
  std::string key;
  std::string what;
  // FILE:LINE: key: what is wrong
  std::string text() const;
};

struct ConfigResult {
  Config config;
  std::vector<ConfigError> errors;
  bool ok() const { return errors.empty(); }
};

// Reads and checks the whole text; every fault found is in errors (fileName names them).
ConfigResult parseConfig(const std::string& text, const std::string& fileName);
ConfigResult loadConfig(const std::string& path);

// The Sparkplug datatype name of a tag ("Boolean", "UInt16", ...).
const char* datatypeName(const TagConfig& tag);

// An example configuration, as --help prints it.
const char* exampleConfig();

// The outbox's bound in bytes for outbox_max_mb (MiB, a fraction allowed; at least one byte).
std::uint64_t outboxBoundBytes(double mb);

}  // namespace edge
