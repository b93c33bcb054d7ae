// Reading and checking the edge node's TOML configuration: every fault named with file, line, key.
#include "config/config.h"

#include <orvan.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace edge {
namespace {

class Checker {
 public:
  explicit Checker(std::string file) : file_(std::move(file)) {}
  void error(int line, const std::string& key, const std::string& what) {
    errors_.push_back({file_, line, key, what});
  }
  std::vector<ConfigError>& errors() { return errors_; }

 private:
  std::string file_;
  std::vector<ConfigError> errors_;
};

int lineOf(const toml::node& n) {
  return static_cast<int>(n.source().begin.line);
}

// One table of the file with the keys it may hold; reads each and names what is wrong.
class Section {
 public:
  Section(Checker& c, const toml::table& t, std::string prefix, std::set<std::string> known)
      : c_(c), t_(t), prefix_(std::move(prefix)) {
    for (auto&& [k, v] : t_) {
      const std::string key(k.str());
      if (!known.count(key)) c_.error(lineOf(v), name(key), "unknown key");
    }
  }
  std::string name(const std::string& key) const {
    return prefix_.empty() ? key : prefix_ + "." + key;
  }
  int line() const { return lineOf(t_); }
  bool has(const std::string& key) const { return t_.contains(key); }
  int lineOfKey(const std::string& key) const {
    const toml::node* n = t_.get(key);
    return n ? lineOf(*n) : line();
  }

  void text(const std::string& key, std::string& out, bool required = false) {
    const toml::node* n = t_.get(key);
    if (!n) {
      if (required) c_.error(line(), name(key), "missing (a text is required)");
      return;
    }
    if (auto s = n->value<std::string>())
      out = *s;
    else
      c_.error(lineOf(*n), name(key), "must be a text in quotes");
  }
  // A number that may have a fraction, above low (exclusive) and at most high.
  void fraction(const std::string& key, double& out, double low, double high) {
    const toml::node* n = t_.get(key);
    if (!n) return;
    auto v = n->value<double>();
    if (!v) {
      c_.error(lineOf(*n), name(key), "must be a number");
    } else if (!(*v > low && *v <= high)) {
      std::ostringstream range;
      range.precision(10);
      range << *v << " is out of range: above " << low << ", at most " << high;
      c_.error(lineOf(*n), name(key), range.str());
    } else {
      out = *v;
    }
  }
  void number(const std::string& key, std::uint32_t& out, std::int64_t low, std::int64_t high,
              bool required = false) {
    const toml::node* n = t_.get(key);
    if (!n) {
      if (required) c_.error(line(), name(key), "missing (a number is required)");
      return;
    }
    auto v = n->value_exact<std::int64_t>();
    if (!v) {
      c_.error(lineOf(*n), name(key), "must be a whole number");
    } else if (*v < low || *v > high) {
      c_.error(lineOf(*n), name(key),
               std::to_string(*v) + " is out of range " + std::to_string(low) + ".." +
                   std::to_string(high));
    } else {
      out = static_cast<std::uint32_t>(*v);
    }
  }
  void flag(const std::string& key, bool& out) {
    const toml::node* n = t_.get(key);
    if (!n) return;
    if (auto b = n->value_exact<bool>())
      out = *b;
    else
      c_.error(lineOf(*n), name(key), "must be true or false");
  }
  const toml::table& table() const { return t_; }

 private:
  Checker& c_;
  const toml::table& t_;
  std::string prefix_;
};

const toml::table* tableAt(Checker& c, const toml::table& root, const std::string& key) {
  const toml::node* n = root.get(key);
  if (!n) return nullptr;
  if (!n->is_table()) {
    c.error(lineOf(*n), key, "must be a table ([" + key + "])");
    return nullptr;
  }
  return n->as_table();
}

// The tables of an array of tables ([[key]]).
std::vector<const toml::table*> tablesAt(Checker& c, const toml::table& t, const std::string& key,
                                         const std::string& shown) {
  std::vector<const toml::table*> out;
  const toml::node* n = t.get(key);
  if (!n) return out;
  const toml::array* a = n->as_array();
  if (!a) {
    c.error(lineOf(*n), shown, "must be an array of tables ([[" + shown + "]])");
    return out;
  }
  for (const toml::node& e : *a) {
    if (const toml::table* tt = e.as_table())
      out.push_back(tt);
    else
      c.error(lineOf(e), shown, "must be a table");
  }
  return out;
}

bool isHostPort(const std::string& s) {
  const auto colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size()) return false;
  const std::string port = s.substr(colon + 1);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const long p = std::stol(port);
  return p >= 1 && p <= 65535;
}

void readNode(Checker& c, const toml::table& root, NodeConfig& node) {
  const toml::table* t = tableAt(c, root, "node");
  if (!t) {
    c.error(1, "node", "missing ([node] with group and name is required)");
    return;
  }
  Section s(c, *t, "node", {"group", "name", "state_dir", "outbox_max_mb"});
  s.text("group", node.group, true);
  s.text("name", node.name, true);
  s.text("state_dir", node.stateDir);
  s.fraction("outbox_max_mb", node.outboxMaxMb, 0, 1048576);
  for (const char* key : {"group", "name"}) {
    const std::string& v = std::string(key) == "group" ? node.group : node.name;
    if (s.has(key) && (v.empty() || v.find_first_of("/+#") != std::string::npos))
      c.error(s.lineOfKey(key), s.name(key), "must be a non-empty text without '/', '+' or '#'");
  }
}

void readMqtt(Checker& c, const toml::table& root, MqttConfig& m) {
  const toml::table* t = tableAt(c, root, "mqtt");
  if (!t) return;
  Section s(c, *t, "mqtt",
            {"url", "ca_file", "cert_file", "key_file", "username", "password_file", "keepalive_s",
             "primary_host", "replay_window_s", "password"});
  if (s.has("password"))
    c.error(s.lineOfKey("password"), "mqtt.password",
            "a password is never written in this file: put it in a file of its own and name "
            "that file with password_file");
  s.text("url", m.url);
  s.text("ca_file", m.caFile);
  s.text("cert_file", m.certFile);
  s.text("key_file", m.keyFile);
  s.text("username", m.username);
  s.text("password_file", m.passwordFile);
  s.number("keepalive_s", m.keepaliveS, 1, 65535);
  s.text("primary_host", m.primaryHost);
  s.number("replay_window_s", m.replayWindowS, 0, 86400);
  const bool tls = m.url.rfind("ssl://", 0) == 0;
  if (s.has("url") && m.url.rfind("tcp://", 0) != 0 && !tls)
    c.error(s.lineOfKey("url"), "mqtt.url",
            "'" + m.url + "' is not tcp://HOST:PORT or ssl://HOST:PORT");
  else if (s.has("url") && !isHostPort(m.url.substr(6)))
    c.error(s.lineOfKey("url"), "mqtt.url",
            "'" + m.url + "' has no HOST:PORT with a port 1..65535");
  if (!tls && !m.caFile.empty())
    c.error(s.lineOfKey("ca_file"), "mqtt.ca_file", "only used with an ssl:// url");
  if ((m.certFile.empty()) != (m.keyFile.empty()))
    c.error(s.lineOfKey(m.certFile.empty() ? "key_file" : "cert_file"),
            m.certFile.empty() ? "mqtt.key_file" : "mqtt.cert_file",
            "cert_file and key_file go together");
}

void readMetrics(Checker& c, const toml::table& root, std::string& listen) {
  const toml::table* t = tableAt(c, root, "metrics");
  if (!t) return;
  Section s(c, *t, "metrics", {"listen"});
  s.text("listen", listen);
  if (!listen.empty() && !isHostPort(listen))
    c.error(s.lineOfKey("listen"), "metrics.listen",
            "'" + listen + "' is not HOST:PORT (empty turns it off)");
}

void readLine(Checker& c, const toml::table& t, std::size_t i, LineConfig& l) {
  Section s(
      c, t, "line[" + std::to_string(i + 1) + "]",
      {"name", "serial", "baud", "parity", "stop_bits", "tcp", "timeout_ms", "retries", "gap_ms"});
  l.sourceLine = s.line();
  s.text("name", l.name, true);
  s.text("serial", l.device);
  s.text("tcp", l.tcp);
  s.number("baud", l.baud, 50, 4000000);
  std::string parity = "N";
  s.text("parity", parity);
  std::uint32_t stop = 1;
  s.number("stop_bits", stop, 1, 2);
  l.stopBits = static_cast<int>(stop);
  s.number("timeout_ms", l.timeoutMs, 1, 60000);
  s.number("retries", l.retries, 1, 15);
  s.number("gap_ms", l.gapMs, 0, 10000);
  if (parity.size() != 1 || std::string("NOEMSnoems").find(parity[0]) == std::string::npos)
    c.error(s.lineOfKey("parity"), s.name("parity"), "'" + parity + "' is not N, O, E, M or S");
  else
    l.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
  const bool serial = s.has("serial"), tcp = s.has("tcp");
  if (serial == tcp)
    c.error(s.line(), s.name(serial ? "tcp" : "serial"),
            serial ? "give either serial or tcp, not both" : "missing (give serial or tcp)");
  l.serial = serial;
  if (tcp && !isHostPort(l.tcp))
    c.error(s.lineOfKey("tcp"), s.name("tcp"),
            "'" + l.tcp + "' is not HOST:PORT with a port 1..65535");
  if (tcp)
    for (const char* k : {"baud", "parity", "stop_bits"})
      if (s.has(k)) c.error(s.lineOfKey(k), s.name(k), "only for a serial line");
  // Orvan waits a fixed 5000 ms for a Modbus/TCP answer and takes no time-out for it.
  if (tcp && s.has("timeout_ms"))
    c.error(s.lineOfKey("timeout_ms"), s.name("timeout_ms"),
            "only for a serial line: a Modbus/TCP answer is waited for 5000 ms");
  if (tcp) l.timeoutMs = 5000;
}

TagKind kindFromOrvan(std::uint32_t k) {
  return k == ORVAN_KIND_BIT    ? TagKind::Bit
         : k == ORVAN_KIND_WORD ? TagKind::Word
                                : TagKind::DoubleWord;
}

void readTag(Checker& c, const toml::table& t, const std::string& prefix, std::int32_t deviceType,
             TagConfig& tag) {
  Section s(c, t, prefix, {"name", "address", "type", "index", "kind", "as", "writable"});
  tag.sourceLine = s.line();
  s.text("name", tag.name, true);
  std::string kind, as;
  s.text("kind", kind, true);
  s.text("as", as);
  s.flag("writable", tag.writable);
  if (kind == "bit")
    tag.kind = TagKind::Bit;
  else if (kind == "word")
    tag.kind = TagKind::Word;
  else if (kind == "dword")
    tag.kind = TagKind::DoubleWord;
  else if (s.has("kind"))
    c.error(s.lineOfKey("kind"), s.name("kind"), "'" + kind + "' is not bit, word or dword");
  if (as == "int16")
    tag.as = TagAs::Int16;
  else if (as == "int32")
    tag.as = TagAs::Int32;
  else if (as == "float")
    tag.as = TagAs::Float;
  else if (s.has("as"))
    c.error(s.lineOfKey("as"), s.name("as"), "'" + as + "' is not int16, int32 or float");
  if (s.has("as") && s.has("kind")) {
    const bool fits =
        (tag.as == TagAs::Int16 && tag.kind == TagKind::Word) ||
        ((tag.as == TagAs::Int32 || tag.as == TagAs::Float) && tag.kind == TagKind::DoubleWord) ||
        tag.as == TagAs::Plain;
    if (!fits)
      c.error(s.lineOfKey("as"), s.name("as"),
              "'" + as + "' does not fit kind " + kind +
                  " (int16 is for word, int32 and float for dword)");
  }
  const bool absolute = s.has("address");
  const bool typed = s.has("type") || s.has("index");
  if (absolute == typed) {
    c.error(s.line(), s.name("address"),
            absolute ? "give either address or type + index, not both"
                     : "missing (give address, or type and index)");
    return;
  }
  if (absolute) {
    s.number("address", tag.address, 0, 0xFFFF);
    if (tag.kind == TagKind::DoubleWord && tag.address == 0xFFFF)
      c.error(s.lineOfKey("address"), s.name("address"), "a double word needs two registers");
    return;
  }
  std::uint32_t type = 0, index = 0;
  const std::size_t before = c.errors().size();
  s.number("type", type, 0, 0x7FFFFFFF, true);
  s.number("index", index, 0, 0x7FFFFFFF, true);
  if (c.errors().size() != before) return;
  std::uint32_t abs = 0, k = 0;
  if (!OrvanValidateAddress(deviceType, static_cast<std::int32_t>(type),
                            static_cast<std::int32_t>(index), 1, &abs, &k)) {
    c.error(s.lineOfKey("index"), s.name("index"),
            "type " + std::to_string(type) + " index " + std::to_string(index) +
                " is no variable of device type " + std::to_string(deviceType) + ": " +
                OrvanGetErrorStringA(OrvanGetLastError()));
    return;
  }
  tag.address = abs;
  if (s.has("kind") && kindFromOrvan(k) != tag.kind)
    c.error(s.lineOfKey("kind"), s.name("kind"),
            "variable type " + std::to_string(type) + " holds " +
                (k == ORVAN_KIND_BIT    ? "bit"
                 : k == ORVAN_KIND_WORD ? "word"
                                        : "dword") +
                " values, not " + kind);
}

void readStation(Checker& c, const toml::table& t, std::size_t i, const Config& cfg,
                 StationConfig& st) {
  const std::string prefix = "station[" + std::to_string(i + 1) + "]";
  Section s(c, t, prefix,
            {"name", "line", "address", "device_type", "poll_ms", "offline_after", "reprobe_max_s",
             "history", "history_every_s", "history_tables", "alarms", "tag"});
  st.sourceLine = s.line();
  s.text("name", st.name, true);
  s.text("line", st.line, true);
  s.number("address", st.address, 1, 247, true);
  std::uint32_t deviceType = 0xFFFFFFFFu;
  if (s.has("device_type")) s.number("device_type", deviceType, 0, 0xFFFF);
  st.deviceType = static_cast<std::int32_t>(deviceType);
  s.number("poll_ms", st.pollMs, 10, 3600000);
  s.number("offline_after", st.offlineAfter, 1, 1000);
  s.number("reprobe_max_s", st.reprobeMaxS, 1, 86400);
  s.flag("history", st.history);
  s.number("history_every_s", st.historyEveryS, 1, 86400);
  s.number("history_tables", st.historyTables, 0, 255);
  s.flag("alarms", st.alarms);
  if (!st.name.empty() && st.name.find_first_of("/+#") != std::string::npos)
    c.error(s.lineOfKey("name"), s.name("name"), "must not hold '/', '+' or '#'");
  bool found = false;
  for (std::size_t l = 0; l < cfg.lines.size(); ++l)
    if (cfg.lines[l].name == st.line) {
      st.lineIndex = l;
      found = true;
    }
  if (s.has("line") && !found)
    c.error(s.lineOfKey("line"), s.name("line"), "no [[line]] is named '" + st.line + "'");
  const auto tags = tablesAt(c, t, "tag", prefix + ".tag");
  if (tags.empty())
    c.error(s.line(), prefix + ".tag", "a station needs at least one [[station.tag]]");
  std::set<std::string> names;
  for (std::size_t k = 0; k < tags.size(); ++k) {
    TagConfig tag;
    readTag(c, *tags[k], prefix + ".tag[" + std::to_string(k + 1) + "]", st.deviceType, tag);
    if (!tag.name.empty() && !names.insert(tag.name).second)
      c.error(tag.sourceLine, prefix + ".tag[" + std::to_string(k + 1) + "].name",
              "'" + tag.name + "' is already a tag of this station");
    st.tags.push_back(tag);
  }
}

void checkWhole(Checker& c, const Config& cfg) {
  std::set<std::string> lineNames, endpoints, stationNames;
  for (std::size_t i = 0; i < cfg.lines.size(); ++i) {
    const LineConfig& l = cfg.lines[i];
    const std::string key = "line[" + std::to_string(i + 1) + "]";
    if (!l.name.empty() && !lineNames.insert(l.name).second)
      c.error(l.sourceLine, key + ".name", "'" + l.name + "' names another line already");
    const std::string endpoint = l.serial ? l.device : l.tcp;
    if (!endpoint.empty() && !endpoints.insert(endpoint).second)
      c.error(l.sourceLine, key + (l.serial ? ".serial" : ".tcp"),
              "'" + endpoint +
                  "' is already another line's: stations on one device or endpoint "
                  "go on one line");
  }
  std::set<std::pair<std::size_t, std::uint32_t>> addresses;
  for (std::size_t i = 0; i < cfg.stations.size(); ++i) {
    const StationConfig& st = cfg.stations[i];
    const std::string key = "station[" + std::to_string(i + 1) + "]";
    if (!st.name.empty() && !stationNames.insert(st.name).second)
      c.error(st.sourceLine, key + ".name", "'" + st.name + "' names another station already");
    if (!addresses.insert({st.lineIndex, st.address}).second)
      c.error(st.sourceLine, key + ".address",
              "station " + std::to_string(st.address) + " is already on line '" + st.line + "'");
  }
  if (cfg.stations.empty()) c.error(1, "station", "no [[station]]: nothing to publish");
}

}  // namespace

std::string ConfigError::text() const {
  return file + ":" + std::to_string(line) + ": " + key + ": " + what;
}

ConfigResult parseConfig(const std::string& text, const std::string& fileName) {
  ConfigResult r;
  Checker c(fileName);
  toml::table root;
  try {
    root = toml::parse(text, fileName);
  } catch (const toml::parse_error& e) {
    c.error(static_cast<int>(e.source().begin.line), "(syntax)", std::string(e.description()));
    r.errors = std::move(c.errors());
    return r;
  }
  const std::set<std::string> known{"node", "mqtt", "metrics", "line", "station"};
  for (auto&& [k, v] : root)
    if (!known.count(std::string(k.str())))
      c.error(lineOf(v), std::string(k.str()), "unknown section or key");
  readNode(c, root, r.config.node);
  readMqtt(c, root, r.config.mqtt);
  readMetrics(c, root, r.config.metricsListen);
  const auto lines = tablesAt(c, root, "line", "line");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineConfig l;
    readLine(c, *lines[i], i, l);
    r.config.lines.push_back(l);
  }
  const auto stations = tablesAt(c, root, "station", "station");
  for (std::size_t i = 0; i < stations.size(); ++i) {
    StationConfig st;
    readStation(c, *stations[i], i, r.config, st);
    r.config.stations.push_back(st);
  }
  checkWhole(c, r.config);
  std::stable_sort(c.errors().begin(), c.errors().end(),
                   [](const ConfigError& a, const ConfigError& b) { return a.line < b.line; });
  r.errors = std::move(c.errors());
  return r;
}

ConfigResult loadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ConfigResult r;
    r.errors.push_back({path, 0, "(file)", "cannot be read"});
    return r;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseConfig(text.str(), path);
}

const char* datatypeName(const TagConfig& tag) {
  switch (tag.kind) {
    case TagKind::Bit:
      return "Boolean";
    case TagKind::Word:
      return tag.as == TagAs::Int16 ? "Int16" : "UInt16";
    case TagKind::DoubleWord:
      return tag.as == TagAs::Int32 ? "Int32" : tag.as == TagAs::Float ? "Float" : "UInt32";
  }
  return "UInt16";
}

std::uint64_t outboxBoundBytes(double mb) {
  const double bytes = mb * 1024.0 * 1024.0;
  return bytes < 1 ? 1 : static_cast<std::uint64_t>(bytes);
}

}  // namespace edge
