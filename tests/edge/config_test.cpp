// The edge node's configuration: a whole file read, defaults, and each kind of fault named with
// its line and key.
#include "config/config.h"

#include <gtest/gtest.h>

namespace edge {
namespace {

// Passes TOML texts to parseConfig and checks either the filled Config or the exact wording of the
// errors. The good text stands whole in kGood, while the faulty ones are put together from a few
// short fragments, so that the line of a fault can be counted by hand. Pairs of text and expected
// error become test parameters through faults(), and one parameterized test compares the first
// error of each. Separate tests cover the complete error list, the outbox size bound and
// loadConfig on a path that cannot be read.
const char* const kGood = R"([node]
group = "plant"
name = "edge1"
[mqtt]
url = "ssl://broker:8883"
ca_file = "/etc/ca.pem"
username = "u"
password_file = "/etc/pw"
primary_host = "scada"
[metrics]
listen = ""
[[line]]
name = "rs485"
serial = "/dev/ttyS0"
baud = 19200
parity = "e"
stop_bits = 2
gap_ms = 4
[[line]]
name = "lan"
tcp = "10.0.0.2:502"
[[station]]
name = "s1"
line = "lan"
address = 3
  [[station.tag]]
  name = "f"
  address = 0x200
  kind = "dword"
  as = "float"
  writable = true
[[station]]
name = "s2"
line = "rs485"
address = 1
device_type = 0
  [[station.tag]]
  name = "typed"
  type = 40
  index = 1
  kind = "dword"
)";

TEST(EdgeConfig, AWholeFileIsReadWithItsDefaults) {
  const ConfigResult r = parseConfig(kGood, "good.toml");
  // The streamed message is evaluated only when the assertion fails, so front() is not called for
  // a result that is ok.
  ASSERT_TRUE(r.ok()) << r.errors.front().text();
  const Config& c = r.config;
  EXPECT_EQ(c.node.group, "plant");
  // kGood does not set the state directory, so this is the default; the same goes for the
  // keepalive, timeout, retry and polling values below.
  EXPECT_EQ(c.node.stateDir, "zelk-edge-state");
  EXPECT_EQ(c.mqtt.primaryHost, "scada");
  EXPECT_EQ(c.mqtt.keepaliveS, 30u);
  EXPECT_EQ(c.metricsListen, "");
  ASSERT_EQ(c.lines.size(), 2u);
  // kGood writes a small "e"; the parser stores the capital letter.
  EXPECT_EQ(c.lines[0].parity, 'E');
  EXPECT_EQ(c.lines[0].stopBits, 2);
  EXPECT_EQ(c.lines[0].timeoutMs, 1000u);
  EXPECT_EQ(c.lines[0].retries, 3u);
  EXPECT_FALSE(c.lines[1].serial);
  ASSERT_EQ(c.stations.size(), 2u);
  // lineIndex counts from 0 in file order: s1 names "lan", the second [[line]], hence 1. Error
  // texts count from 1 instead, so the same line would be line[2] there.
  EXPECT_EQ(c.stations[0].lineIndex, 1u);
  EXPECT_EQ(c.stations[0].pollMs, 1000u);
  EXPECT_EQ(c.stations[0].offlineAfter, 3u);
  EXPECT_EQ(c.stations[0].reprobeMaxS, 60u);
  EXPECT_EQ(c.stations[0].tags[0].as, TagAs::Float);
  EXPECT_TRUE(c.stations[0].tags[0].writable);
  EXPECT_STREQ(datatypeName(c.stations[0].tags[0]), "Float");
  // Variable type 40 holds double words from 0x5900: index 1 is two registers on.
  EXPECT_EQ(c.stations[1].tags[0].address, 0x5902u);
}

TEST(EdgeConfig, TheExampleOfTheHelpIsAGoodConfiguration) {
  const ConfigResult r = parseConfig(exampleConfig(), "example");
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front().text());
}

// One faulty text and the error it must give. Both pointers are borrowed, so the strings behind
// them must outlive the test runs.
struct Fault {
  const char* text;
  const char* expected;  // the whole first error line
};

class EdgeConfigFault : public ::testing::TestWithParam<Fault> {};

// These fragments have 3, 3, 4 and 4 lines, each ended by a newline. Adding or removing a line in
// one of them shifts the line numbers in the expected errors.
const char* const kHead = "[node]\ngroup = \"g\"\nname = \"n\"\n";
const char* const kLine = "[[line]]\nname = \"l\"\nserial = \"/dev/x\"\n";
const char* const kStation = "[[station]]\nname = \"s\"\nline = \"l\"\naddress = 1\n";
const char* const kTag = "  [[station.tag]]\n  name = \"t\"\n  address = 1\n  kind = \"word\"\n";

std::string file(const std::string& a, const std::string& b = "") {
  return std::string(kHead) + kLine + kStation + kTag + a + b;
}

// Only the first error is compared, so a text that causes further errors still passes if the
// expected one leads the list. The assertion on ok() ends the test before front() could meet an
// empty list.
TEST_P(EdgeConfigFault, IsNamedWithFileLineAndKey) {
  const ConfigResult r = parseConfig(GetParam().text, "f.toml");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.errors.front().text(), GetParam().expected);
}

// Line numbers: head 1-3, line 4-6, station 7-10, tag 11-14, then what a case adds from 15.
const std::string kCases[][2] = {
    {"[node]\nname = \"n\"\n" + std::string(kLine) + kStation + kTag,
     "f.toml:1: node.group: missing (a text is required)"},
    {file("[mqtt]\nurl = \"mqtt://x:1\"\n"),
     "f.toml:16: mqtt.url: 'mqtt://x:1' is not tcp://HOST:PORT or ssl://HOST:PORT"},
    {file("[mqtt]\npassword = \"x\"\n"),
     "f.toml:16: mqtt.password: a password is never written in this file: put it in a file of its "
     "own and name that file with password_file"},
    {file("[mqtt]\nkeepalive_s = 0\n"), "f.toml:16: mqtt.keepalive_s: 0 is out of range 1..65535"},
    {file("[mqtt]\nkeepalive_s = \"10\"\n"), "f.toml:16: mqtt.keepalive_s: must be a whole number"},
    {file("[metrics]\nlisten = \"9108\"\n"),
     "f.toml:16: metrics.listen: '9108' is not HOST:PORT (empty turns it off)"},
    {file("[[line]]\nname = \"l2\"\ntcp = \"h:502\"\nserial = \"/dev/y\"\n"),
     "f.toml:15: line[2].tcp: give either serial or tcp, not both"},
    {file("[[line]]\nname = \"l2\"\ntcp = \"h:502\"\ntimeout_ms = 100\n"),
     "f.toml:18: line[2].timeout_ms: only for a serial line: a Modbus/TCP answer is waited for "
     "5000 ms"},
    {file("[[line]]\nname = \"l\"\ntcp = \"h:502\"\n"),
     "f.toml:15: line[2].name: 'l' names another line already"},
    {file("[[line]]\nname = \"l2\"\nserial = \"/dev/x\"\n"),
     "f.toml:15: line[2].serial: '/dev/x' is already another line's: stations on one device or "
     "endpoint go on one line"},
    {file("  [[station.tag]]\n  name = \"t\"\n  address = 2\n  kind = \"word\"\n"),
     "f.toml:15: station[1].tag[2].name: 't' is already a tag of this station"},
    {file("  [[station.tag]]\n  name = \"u\"\n  kind = \"word\"\n"),
     "f.toml:15: station[1].tag[2].address: missing (give address, or type and index)"},
    {file("  [[station.tag]]\n  name = \"u\"\n  address = 70000\n  kind = \"word\"\n"),
     "f.toml:17: station[1].tag[2].address: 70000 is out of range 0..65535"},
    {file("  [[station.tag]]\n  name = \"u\"\n  address = 3\n  kind = \"bit\"\n  as = \"int16\"\n"),
     "f.toml:19: station[1].tag[2].as: 'int16' does not fit kind bit (int16 is for word, int32 "
     "and float for dword)"},
    {file("  [[station.tag]]\n  name = \"u\"\n  type = 40\n  index = 99\n  kind = \"dword\"\n"),
     "f.toml:18: station[1].tag[2].index: type 40 index 99 is no variable of device type -1: "
     "Invalid Argument"},
    {file("  [[station.tag]]\n  name = \"u\"\n  type = 40\n  index = 1\n  kind = \"word\"\n"),
     "f.toml:19: station[1].tag[2].kind: variable type 40 holds dword values, not word"},
    {file("[[station]]\nname = \"s\"\nline = \"l\"\naddress = 2\n", kTag),
     "f.toml:15: station[2].name: 's' names another station already"},
    {file("[[station]]\nname = \"s2\"\nline = \"l\"\naddress = 1\n", kTag),
     "f.toml:15: station[2].address: station 1 is already on line 'l'"},
    {file("[node2]\n"), "f.toml:15: node2: unknown section or key"},
    {file("x = [\n"), "f.toml:15: (syntax): Error while parsing array: encountered end-of-file"},
};

// Hands out pointers into the strings of kCases, which are constant and have static storage, so
// they stay valid after this function returns.
std::vector<Fault> faults() {
  std::vector<Fault> out;
  for (const auto& c : kCases) out.push_back({c[0].c_str(), c[1].c_str()});
  return out;
}

// The generated test names end in the index of the case in kCases, so a case inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeConfigFault, ::testing::ValuesIn(faults()));

TEST(EdgeConfig, EveryFaultOfAFileIsReportedInLineOrder) {
  // Seven faults spread over three sections show that parsing goes on after the first one.
  const ConfigResult r = parseConfig(
      "[node]\ngroup = \"a/b\"\n[[line]]\nname = \"l\"\nparity = \"X\"\n[[station]]\nname = "
      "\"s\"\nline = \"nope\"\naddress = 0\n",
      "m.toml");
  std::vector<std::string> got;
  for (const ConfigError& e : r.errors) got.push_back(e.text());
  const std::vector<std::string> expected{
      "m.toml:1: node.name: missing (a text is required)",
      "m.toml:2: node.group: must be a non-empty text without '/', '+' or '#'",
      "m.toml:3: line[1].serial: missing (give serial or tcp)",
      "m.toml:5: line[1].parity: 'X' is not N, O, E, M or S",
      "m.toml:6: station[1].tag: a station needs at least one [[station.tag]]",
      "m.toml:8: station[1].line: no [[line]] is named 'nope'",
      "m.toml:9: station[1].address: 0 is out of range 1..247",
  };
  EXPECT_EQ(got, expected);
}

// outbox_max_mb takes a fraction of a MiB (a small bound for a small device or a test), never 0.
TEST(EdgeConfig, TheOutboxBoundTakesAFractionAboveZero) {
  const struct {
    // Kept as text and pasted in as it stands, so that a case can also supply a quoted string
    // where a number is due.
    const char* value;
    const char* error;  // empty: accepted
    // Compared for accepted values only. 0.05 MiB is 0.05 * 1048576 = 52428.8 bytes, and the
    // fraction is dropped, giving 52428.
    std::uint64_t bytes;
  } cases[] = {
      {"0.05", "", 52428},
      {"3", "", 3u * 1024 * 1024},
      {"0", "f.toml:4: node.outbox_max_mb: 0 is out of range: above 0, at most 1048576", 0},
      {"-1.5", "f.toml:4: node.outbox_max_mb: -1.5 is out of range: above 0, at most 1048576", 0},
      {"2000000", "f.toml:4: node.outbox_max_mb: 2000000 is out of range: above 0, at most 1048576",
       0},
      {"\"1\"", "f.toml:4: node.outbox_max_mb: must be a number", 0},
  };
  for (const auto& c : cases) {
    const ConfigResult r = parseConfig(
        std::string(kHead) + "outbox_max_mb = " + c.value + "\n" + kLine + kStation + kTag,
        "f.toml");
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.value;
      EXPECT_EQ(r.errors.front().text(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << c.value << ": " << r.errors.front().text();
      EXPECT_EQ(outboxBoundBytes(r.config.node.outboxMaxMb), c.bytes) << c.value;
    }
  }
}

TEST(EdgeConfig, AFileThatCannotBeReadIsSaidSo) {
  const ConfigResult r = loadConfig("/nonexistent/zelk-edge.toml");
  // Exactly one error: the sections that an unread file lacks are not reported as well. The
  // failure concerns no line, so the line number is 0.
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].text(), "/nonexistent/zelk-edge.toml:0: (file): cannot be read");
}

}  // namespace
}  // namespace edge
