// The program's command line and option files.
#include "options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// One argument list that parseCommandLine has to refuse. The error is compared as a substring, so
// a row quotes just the words that identify the reason and the text around them may change.
struct Refused {
  Args args;
  const char* error;  // a part of the error text
};

TEST(ProgramOptions, RefusedCommandLines) {
  // Rows keep both --port and --unit unless the absence of one is the case under test, because a
  // missing one is an error in itself and would compete with the message the row looks for.
  const Refused cases[] = {
      {{"--port", "COM1", "--unit", "1", "--frobnicate", "2"}, "unknown option --frobnicate"},
      {{"--port", "COM1", "--unit", "1", "-x"}, "unknown option -x"},
      {{"--port", "COM1", "--unit", "1", "stray"}, "unexpected argument 'stray'"},
      {{"--unit", "1"}, "no --port given"},
      {{"--port", "COM1"}, "no --unit given"},
      {{"--port", "COM1", "--tag", "400001:int", "--unit", "1"}, "comes before any --unit"},
      {{"--port", "COM1", "--unit", "1", "--baud", "fast"}, "bad line speed 'fast'"},
      {{"--port", "COM1", "--unit", "1", "--reprobe-interval", "-1"}, "re-probe interval"},
      {{"--port", "COM1", "--unit", "1", "--scans"}, "--scans"},
      {{"--port", "COM1", "--unit", "1", "--transfer", "all"}, "history, alarms or ack"},
      // What the driver cannot use: no slave address, a number it would keep modulo 256, an ini
      // file that is not there.
      {{"--port", "COM1", "--unit", "abc"}, "'abc' does not start with a slave address"},
      {{"--port", "COM1", "--unit", "300"}, "has 300 in it"},
      {{"--port", "COM1", "--unit", "1.1000"}, "has 1000 in it"},
      {{"--port", "COM1", "--unit", ",1"}, "needs its address text"},
      {{"--port", "COM1", "--unit", "1", "--ini", "/nonexistent.ini"},
       "the ini file '/nonexistent.ini' does not exist"},
      {{"--port", "COM1", "--unit", "1", "--ini", "."}, "is not a file"},
  };
  for (const Refused& c : cases) {
    // Fresh options and error text for each row, so that nothing stored by one refused line can
    // influence the next.
    iohost_app::ProgramOptions o;
    std::string error;
    EXPECT_FALSE(iohost_app::parseCommandLine(c.args, &o, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

// The driver's history set has a word of its own, not orvan's --table (a table number); the old
// name still works and is not shown.
TEST(ProgramOptions, TheHistorySetIsNotATableNumber) {
  // Both spellings run through the same checks, which ties the old name to the same field and the
  // same limits as the new one.
  for (const char* word : {"--history-set", "--table"}) {
    iohost_app::ProgramOptions o;
    std::string error;
    ASSERT_TRUE(iohost_app::parseCommandLine({"--port", "COM1", "--transfer", "history", word, "3"},
                                             &o, &error))
        << word << ": " << error;
    EXPECT_EQ(o.transferConfig.table, 3) << word;
    // 4 is the first value above the accepted sets 1 to 3, so this pins the upper limit.
    EXPECT_FALSE(iohost_app::parseCommandLine(
        {"--port", "COM1", "--transfer", "history", word, "4"}, &o, &error));
    EXPECT_NE(error.find("the history set is 1, 2 or 3"), std::string::npos) << error;
  }
  const std::string help = iohost_app::usageText();
  EXPECT_NE(help.find("--history-set"), std::string::npos);
  // The two blanks before and the one after restrict the search to the word standing as an
  // indented entry; --table as part of a longer word does not match.
  EXPECT_EQ(help.find("  --table "), std::string::npos) << "the old name is not shown";
  // The help has to state the address rule: 0-based address 9, for example, is tag 400010.
  EXPECT_NE(help.find("4xxxxx = 0-based address + 400001"), std::string::npos);
}

TEST(ProgramOptions, AcceptedCommandLine) {
  iohost_app::ProgramOptions o;
  std::string error;
  // Order matters here: a --tag or --write belongs to the unit named last before it. 400001:int[2]
  // goes to unit 1, while 000001:bit and the write go to unit 2.
  ASSERT_TRUE(iohost_app::parseCommandLine({"--port",    "tcp:127.0.0.1:4001",
                                            "--unit",    "1",
                                            "--tag",     "400001:int[2]",
                                            "--unit",    "2,1",
                                            "--tag",     "000001:bit",
                                            "--write",   "400010:long=5",
                                            "--scans",   "3",
                                            "--scan-ms", "200",
                                            "--parity",  "e",
                                            "--quiet",   "--timestamps",
                                            "--csv",     "--reprobe-interval",
                                            "30"},
                                           &o, &error))
      << error;
  EXPECT_EQ(o.scan.port, "tcp:127.0.0.1:4001");
  ASSERT_EQ(o.scan.units.size(), 2u);
  EXPECT_EQ(o.scan.units[0].tags.size(), 1u);
  // In "2,1" the text after the comma becomes the unit's options; the part before it is the
  // address.
  EXPECT_EQ(o.scan.units[1].options, "1");
  EXPECT_EQ(o.scan.units[1].tags.size(), 1u);
  ASSERT_EQ(o.scan.writes.size(), 1u);
  // The write refers to its unit by 0-based position in units, not by slave address: 1 is the
  // second entry, the one given as "2,1".
  EXPECT_EQ(o.scan.writes[0].unit, 1u);
  EXPECT_EQ(o.scan.scans, 3);
  EXPECT_EQ(o.scan.scanMs, 200u);
  EXPECT_EQ(o.serial.parity, plat::kEvenParity);
  EXPECT_TRUE(o.quiet && o.timestamps && o.csv);
  // The option is given in seconds and kept in milliseconds, so 30 becomes 30000.
  EXPECT_EQ(o.scan.reprobeIntervalMs, 30000u);
}

TEST(ProgramOptions, DefaultsHelpAndVersion) {
  iohost_app::ProgramOptions o;
  std::string error;
  ASSERT_TRUE(iohost_app::parseCommandLine({"--port", "COM1", "--unit", "1"}, &o, &error));
  // Without the option the interval is 10 seconds, kept as 10000 ms.
  EXPECT_EQ(o.scan.reprobeIntervalMs, 10000u);
  EXPECT_EQ(o.scan.scans, 0);
  EXPECT_FALSE(o.timestamps || o.csv || o.quiet);
  // These argument lists name no port and no unit, yet they must be accepted: asking for help or
  // the version needs no scan to be described.
  ASSERT_TRUE(iohost_app::parseCommandLine({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(iohost_app::parseCommandLine({"--version"}, &o, &error));
  EXPECT_TRUE(o.version);
  const std::string help = iohost_app::usageText();
  for (const char* part : {"--transfer", "--reprobe-interval", "--timestamps", "--csv",
                           "tcp:HOST:PORT", "Examples:", "Exit status"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // rfind with position 0 can match only at the start of the text, so this checks the prefix and
  // leaves the version after it free to change.
  EXPECT_EQ(iohost_app::versionText().rfind("zelk-iohost ", 0), 0u);
}

// Gives a test an option file in the working directory. TearDown runs after a failed ASSERT as
// well, so the file does not stay behind for the next test.
class OptionFile : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path.c_str()); }
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the parser opens it. Binary mode keeps the line ends as written on Windows too.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string path = "iohost-options-test.cfg";
};

TEST_F(OptionFile, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Blank lines and comment lines count towards the reported number: Foo stands after port, unit,
  // an empty line and a note, hence 5. Keys are the option names without their dashes.
  const Case cases[] = {
      {"port COM1\nunit 1\n\n# note\nFoo 3\n", ":5: unknown key 'Foo'"},
      {"port COM1\nunit 1\nbaud\n", ":3: 'baud' needs a value"},
      {"port COM1\nunit 1\ncsv yes\n", ":3: 'csv' takes no value"},
      {"port COM1\ntag 400001:int\n", ":2: --tag 400001:int comes before any --unit"},
      {"port COM1\nunit 1\nscans many\n", ":3: bad number of scans 'many'"},
  };
  for (const Case& c : cases) {
    write(c.text);
    iohost_app::ProgramOptions o;
    std::string error;
    EXPECT_FALSE(iohost_app::parseCommandLine({"--config", path}, &o, &error)) << c.text;
    // Compared whole, not as a substring: the text must begin with the path exactly as it was
    // given to --config.
    EXPECT_EQ(error, path + c.error) << c.text;
  }
}

TEST_F(OptionFile, LinesActWhereTheFileIsNamed) {
  // The text also covers a comment line, an indented key and csv, a key that stands without a
  // value.
  write("# a plant\nport COM2\nunit 1\n  tag 400001:int\ncsv\nreprobe-interval 0\n");
  iohost_app::ProgramOptions o;
  std::string error;
  // The file's lines take effect at the place of --config, so unit 1 already exists when the later
  // --tag is read; otherwise that tag would be refused for coming before any unit.
  ASSERT_TRUE(iohost_app::parseCommandLine({"--config", path, "--tag", "300001:real"}, &o, &error))
      << error;
  EXPECT_EQ(o.scan.port, "COM2");
  ASSERT_EQ(o.scan.units.size(), 1u);
  EXPECT_EQ(o.scan.units[0].tags.size(), 2u);  // the command line's tag joins the file's unit
  EXPECT_TRUE(o.csv);
  // 0 is a valid interval and is stored as 0, while -1 is refused in RefusedCommandLines.
  EXPECT_EQ(o.scan.reprobeIntervalMs, 0u);
}

}  // namespace
