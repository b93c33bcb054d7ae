// The configuration file's framework: lines into sections, sections to their parsers, values.
#include "rtu_sim/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtu_sim/logon_state.h"
#include "rtu_sim/sampling.h"

namespace rtusim {
namespace {

TEST(ConfigText, SplitsSectionsAndEntries) {
  std::vector<ConfigSection> sections;
  ConfigError error;
  ASSERT_TRUE(
      parseConfigText("# comment\n"
                      "  ; another\n"
                      "\n"
                      "[alpha]\n"
                      "key one = value with  blanks \r\n"
                      "[ beta  7 ]\n"
                      "x=1\n"
                      "x = 2\n",
                      &sections, &error))
      << error.message;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].kind, "alpha");
  EXPECT_EQ(sections[0].argument, "");
  EXPECT_EQ(sections[0].line, 4);
  ASSERT_EQ(sections[0].entries.size(), 1u);
  EXPECT_EQ(sections[0].entries[0].key, "key one");
  EXPECT_EQ(sections[0].entries[0].value, "value with  blanks");
  EXPECT_EQ(sections[0].entries[0].line, 5);
  EXPECT_EQ(sections[1].kind, "beta");
  EXPECT_EQ(sections[1].argument, "7");
  ASSERT_EQ(sections[1].entries.size(), 2u);
  EXPECT_EQ(sections[1].entries[1].value, "2");
  EXPECT_EQ(sections[1].entries[1].line, 8);
}

// A # or ; starts a comment where a blank precedes it outside quotes, so "A#1;2" stays whole. The
// quotes remain part of the value here; configText removes them later.
TEST(ConfigText, DropsTrailingCommentsOutsideQuotes) {
  std::vector<ConfigSection> sections;
  ConfigError error;
  ASSERT_TRUE(
      parseConfigText("[alpha 1]   # the first station\n"
                      "bit 0x6E01 = 1              # running coil\n"
                      "text = \"a # b ; c\"  ; quoted marks stay\n"
                      "code = A#1;2\n",
                      &sections, &error))
      << error.message;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].argument, "1");
  ASSERT_EQ(sections[0].entries.size(), 3u);
  EXPECT_EQ(sections[0].entries[0].value, "1");
  EXPECT_EQ(sections[0].entries[1].value, "\"a # b ; c\"");
  EXPECT_EQ(sections[0].entries[2].value, "A#1;2");
}

TEST(ConfigText, RefusesMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"key = 1\n", 1},              // entry before any header
      {"[a]\nno equals sign\n", 2},  // neither entry nor header
      {"[a]\n\n[b\n", 3},            // unterminated header
      {"[]\n", 1},                   // header without kind
      {"[a]\n = 4\n", 2},            // entry without key
  };
  for (const Case& c : cases) {
    std::vector<ConfigSection> sections;
    ConfigError error;
    EXPECT_FALSE(parseConfigText(c.text, &sections, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(ConfigRegistry, HandsSectionsToTheirParsersInOrder) {
  ConfigRegistry registry;
  std::vector<std::string> seen;
  registry.add(
      "count",
      [&](const ConfigSection& s, RtuModel& model, ConfigError* error) {
        std::uint8_t station;
        // A header without an argument stands for station 1, which is why [count] below ends up in
        // that station.
        if (!configStation(s, &station, error)) return false;
        for (const ConfigEntry& e : s.entries) {
          std::uint64_t v;
          // The limit of 65535 is what makes the cast to 16 bits below lossless.
          if (!configNumber(e.value, 65535, &v)) return configFail(e, "not a number", error);
          model.withStation(station,
                            [&](Station& st) { st.registers[0] = static_cast<std::uint16_t>(v); });
          seen.push_back(s.argument + ":" + e.key);
        }
        return true;
      },
      "[count STATION]\n");
  RtuModel model;
  std::vector<ConfigSection> sections;
  ConfigError error;
  ASSERT_TRUE(parseConfigText("[count 3]\na = 0x10\n[count]\nb = 5\n", &sections, &error));
  ASSERT_TRUE(applyConfig(sections, registry, model, &error)) << error.message;
  // Sections are applied in file order, and the second one has an empty argument.
  EXPECT_EQ(seen, (std::vector<std::string>{"3:a", ":b"}));
  ASSERT_NE(model.station(3), nullptr);
  EXPECT_EQ(model.station(3)->registers[0], 0x10);
  ASSERT_NE(model.station(1), nullptr);
  EXPECT_EQ(model.station(1)->registers[0], 5);

  // The blank line shows that the error carries the line of the entry, 3, and not that of its
  // header. The parser's configFail call puts the key in front of the message.
  ASSERT_TRUE(parseConfigText("[count 2]\n\na = x\n", &sections, &error));
  EXPECT_FALSE(applyConfig(sections, registry, model, &error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message, "a: not a number");

  for (const char* text : {"[count 0]\n", "[count 256]\n", "[count one]\n", "[other 1]\n"}) {
    ASSERT_TRUE(parseConfigText(text, &sections, &error));
    EXPECT_FALSE(applyConfig(sections, registry, model, &error)) << text;
    EXPECT_EQ(error.line, 1) << text;
  }
}

// An unreadable file is reported by its path, a fault in the text by its line.
TEST(ConfigFile, ReportsTheFileAndLine) {
  RtuModel model;
  std::string error;
  EXPECT_FALSE(loadConfigFile("/nonexistent/rtu.conf", model, &error));
  EXPECT_EQ(error, "/nonexistent/rtu.conf: cannot read the file");
  EXPECT_FALSE(loadConfigText("\n[no-such-kind]\n", model, &error));
  EXPECT_EQ(error, "line 2: unknown section kind 'no-such-kind'");
}

TEST(ConfigFile, RefusesADirectory) {
  // A directory opens as a stream that reads nothing: it must not pass as an empty file.
  RtuModel model;
  std::string error;
  EXPECT_FALSE(loadConfigFile(".", model, &error));
  EXPECT_EQ(error, ".: is a directory, not a configuration file");
}

// A sampling download is laid out by the OS version the log-on reported: the log-on's default
// agrees with the sampling tables', and a configuration that makes them differ is reported.
TEST(ConfigFile, ReportsALogonVersionTheSamplingTablesDoNotMatch) {
  // The log-on answer's bytes 26-27 (high first; data byte 23 on) carry the version.
  const std::string answer = logonAnswerData(LogonState{});
  EXPECT_EQ((static_cast<unsigned char>(answer[23]) << 8) | static_cast<unsigned char>(answer[24]),
            SamplingTable{}.osVersion);
  struct Case {
    const char* text;
    const char* finding;  // empty: none
  };
  const Case cases[] = {
      {"[sampling 1]\ntable = 0\n", ""},
      {"[logon 1]\nos_version = 5100\n[sampling 1]\ntable = 0\n",
       "station 1: [logon] os_version is 5100 but [sampling] table 0 has os_version 5300"},
      {"[sampling 2]\ntable = 1\nos_version = 4999\nperiod = 60\n",
       "station 2: [logon] os_version is 5300 but [sampling] table 1 has os_version 4999"},
      // The same layout (5130 up to 5299), and a table of device type 257, have nothing to report.
      {"[logon 3]\nos_version = 5200\n[sampling 3]\ntable = 0\nos_version = 5130\n", ""},
      {"[logon 4]\nos_version = 5000\n[sampling 4]\ntable = 0\ndevice_type = 257\n", ""},
  };
  for (const Case& c : cases) {
    RtuModel model;
    std::string error;
    ASSERT_TRUE(loadConfigText(c.text, model, &error)) << c.text << error;
    const std::vector<std::string> found = configMismatches(model);
    if (*c.finding == '\0') {
      EXPECT_TRUE(found.empty()) << c.text << found.front();
    } else {
      ASSERT_EQ(found.size(), 1u) << c.text;
      EXPECT_EQ(found[0].find(c.finding), 0u) << found[0];
    }
  }
}

// The limits are inclusive and the whole text must be used up, so a leading blank, trailing
// letters or a bare 0x are refused. The last bad value does not fit in 64 bits and must fail
// instead of wrapping round to a small number.
TEST(ConfigValues, Numbers) {
  std::uint64_t u;
  EXPECT_TRUE(configNumber("0x5610", 65535, &u));
  EXPECT_EQ(u, 0x5610u);
  EXPECT_TRUE(configNumber("255", 255, &u));
  EXPECT_EQ(u, 255u);
  for (const char* bad : {"", "256", "-1", "0x", "12a", " 1", "99999999999999999999999"}) {
    EXPECT_FALSE(configNumber(bad, 255, &u)) << bad;
  }
  std::int64_t s;
  EXPECT_TRUE(configSigned("-1000", -1000, 255, &s));
  EXPECT_EQ(s, -1000);
  EXPECT_TRUE(configSigned("0x10", -1000, 255, &s));
  EXPECT_EQ(s, 16);
  // Both limits are tested one step outside, and a sign without digits is no number.
  EXPECT_FALSE(configSigned("-1001", -1000, 255, &s));
  EXPECT_FALSE(configSigned("256", -1000, 255, &s));
  EXPECT_FALSE(configSigned("-", -1000, 255, &s));
}

// Text without quotes is taken as it stands; escapes are decoded inside quotes.
TEST(ConfigValues, TextsAndBytes) {
  std::string t;
  EXPECT_TRUE(configText("plain text  kept", &t));
  EXPECT_EQ(t, "plain text  kept");
  EXPECT_TRUE(configText(R"("A\x82\0B \"q\" \\")", &t));
  // The length 10 is given because the text contains a zero byte, at which the constructor would
  // otherwise stop.
  EXPECT_EQ(t, std::string("A\x82\0B \"q\" \\", 10));
  // In turn: no closing quote, an unknown escape, a single hex digit after \x, and text after the
  // closing quote.
  for (const char* bad : {R"("open)", R"("bad \q")", R"("\x4")", R"("a" b)"}) {
    EXPECT_FALSE(configText(bad, &t)) << bad;
  }
  std::vector<std::uint8_t> b;
  // Blanks may stand between pairs of hex digits but not inside one, so "0 1" is refused below. An
  // empty text succeeds and clears what the vector held.
  EXPECT_TRUE(configBytes("01 a0FF", &b));
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0x01, 0xA0, 0xFF}));
  EXPECT_TRUE(configBytes("", &b));
  EXPECT_TRUE(b.empty());
  for (const char* bad : {"1", "0 1", "GG", "01-02"}) EXPECT_FALSE(configBytes(bad, &b)) << bad;
}

TEST(ConfigValues, WordsAndAttributes) {
  // A quoted part keeps its blanks together and its quotes on, also in the middle of a word, and
  // an escaped quote does not end it.
  EXPECT_EQ(configWords("  a  b\t\"c d\" e=\"f \\\" g\""),
            (std::vector<std::string>{"a", "b", "\"c d\"", "e=\"f \\\" g\""}));
  // A word without an equals sign becomes a name with an empty value. Quotes stay on, so a value
  // can still be handed to configText.
  auto attrs = configAttributes("format=1 text=\"N1 x\" empty");
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0], (std::pair<std::string, std::string>{"format", "1"}));
  EXPECT_EQ(attrs[1], (std::pair<std::string, std::string>{"text", "\"N1 x\""}));
  EXPECT_EQ(attrs[2], (std::pair<std::string, std::string>{"empty", ""}));
}

}  // namespace
}  // namespace rtusim
