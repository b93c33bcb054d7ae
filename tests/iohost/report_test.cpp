// The stand-in's output: error texts, stamps, CSV fields and rows, flushing of every line.
#include "iohost/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "iohost/driver_error_text.h"
#include "iohost/scan.h"
#include "iohost/transfer.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace {

TEST(DriverErrorText, Texts) {
  struct Case {
    std::int32_t error;
    const char* text;
  };
  // Codes from 256 carry a Modbus exception in what is left after subtracting 256: 258 gives 2,
  // which has a name, and 261 gives 5, which is shown by number alone. 517 is 2 * 256 + 5 and must
  // not be read as exception 5.
  const Case cases[] = {
      {0, "DriverError 0"},
      {21, "DriverError 21 (no answer before the time-out, retransmissions used)"},
      {23, "DriverError 23 (the unit was put offline after repeated failures)"},
      {24, "DriverError 24 (value type not supported (or a read of no register))"},
      {258, "DriverError 258 (the RTU answered with Modbus exception 2, illegal data address)"},
      {261, "DriverError 261 (the RTU answered with Modbus exception 5)"},
      {517, "DriverError 517 (an error code of the host's port, passed on)"},
  };
  for (const Case& c : cases) EXPECT_EQ(iohost::describeDriverError(c.error), c.text);
    // A system or socket error of the host's port, in the system's words.
#if defined(_WIN32)
  EXPECT_EQ(iohost::describeDriverError(10061).rfind("DriverError 10061 (the host's port: ", 0),
            0u);
#else
  // 10061 is the Winsock number for a refused connection, so it needs its text on other systems
  // too, where it is no errno value. The 2 below is the system's own ENOENT.
  EXPECT_EQ(iohost::describeDriverError(10061),
            "DriverError 10061 (the host's port: Connection refused)");
  EXPECT_EQ(iohost::describeDriverError(2),
            "DriverError 2 (the host's port: No such file or directory)");
#endif
}

TEST(Report, TimestampsAndCsvFields) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 11 has to come out as 12.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  // Milliseconds are padded to three digits, 7 to 007, which keeps stamps equally long.
  EXPECT_EQ(iohost::formatTimestamp(t, 7), "2026-12-05T07:08:09.007");
  EXPECT_EQ(iohost::formatTimestamp(t, 999), "2026-12-05T07:08:09.999");
  struct Case {
    const char* in;
    const char* out;
  };
  // A comma, a quote or a line break makes a field quoted, and quotes inside it are doubled. A
  // blank alone does not, and an empty field stays empty instead of becoming a pair of quotes.
  const Case cases[] = {{"4660 22", "4660 22"},
                        {"a,b", "\"a,b\""},
                        {"say \"x\"", "\"say \"\"x\"\"\""},
                        {"two\nlines", "\"two\nlines\""},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(iohost::csvField(c.in), c.out);
}

// Counts the flushes of a stream.
class CountingBuffer : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  // std::ostream::flush ends up here through pubsync, so the counter shows how often the stream
  // above was flushed.
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

TEST(Report, EveryLineIsStampedAndFlushed) {
  // The stamps are compared as text, so the zone is fixed first; in local time the expected hour
  // would depend on the machine.
  plat::setTimeZone("UTC0");
  CountingBuffer buffer;
  std::ostream stream(&buffer);
  iohost::LineOutput out(&stream, true, false);
  // Milliseconds since 1970: 946684800 seconds is midnight at the start of 2000 in UTC, and the
  // remaining 123 shows up as .123.
  out.setTimeSource([] { return std::int64_t{946684800123}; });
  iohost::ScanReport report(out);
  // The value stays empty, and the line has to print it as "-".
  iohost::TagResult r;
  r.completed = true;
  r.status = 0x2008;
  r.error = 21;
  report.read(2, "1", "400001:int", r);
  // Exactly one flush per line: a reader on a pipe gets the line at once, and the count also shows
  // that a line is not flushed piece by piece.
  EXPECT_EQ(buffer.syncs, 1);
  report.probe("7", r, true, 3);
  EXPECT_EQ(buffer.syncs, 2);
  EXPECT_EQ(buffer.str(),
            "2000-01-01T00:00:00.123 scan 2 unit 1 400001:int = -  status 0x2008 DriverError 21 "
            "(no answer before the time-out, retransmissions used)\n"
            "2000-01-01T00:00:00.123 unit 7: probe again failed, status 0x2008 DriverError 21 "
            "(no answer before the time-out, retransmissions used)\n");
}

TEST(Report, CsvRows) {
  plat::setTimeZone("UTC0");
  std::ostringstream stream;
  iohost::LineOutput out(&stream, true, true);
  out.setTimeSource([] { return std::int64_t{946684800000}; });
  iohost::ScanReport report(out);
  report.header();
  iohost::TagResult ok;
  ok.completed = true;
  ok.value = "1,5";
  report.read(1, "1", "400001:string[3]", ok);
  // Left at its defaults, thus not completed: value, status and error stay empty, and the text
  // says so. A completed result without an error prints 0x0000 and 0 instead.
  iohost::TagResult none;
  report.read(1, "2", "400001:int", none);
  // A probe has no scan number or tag, and the refused write below has no scan or unit. Their
  // columns stay as empty fields, so these rows keep the nine columns of the header.
  report.probe("2", ok, false, 0);
  report.writeRefused("400001:int", "x", "bad value 'x'");
  EXPECT_EQ(stream.str(),
            "time,kind,scan,unit,tag,value,status,error,text\n"
            "2000-01-01T00:00:00.000,read,1,1,400001:string[3],\"1,5\",0x0000,0,\n"
            "2000-01-01T00:00:00.000,read,1,2,400001:int,,,,no completion\n"
            "2000-01-01T00:00:00.000,probe,,2,,online,0x0000,0,\n"
            "2000-01-01T00:00:00.000,write,,,400001:int,x,,,bad value 'x'\n");
}

}  // namespace

namespace {

// The host's own lines (faults, boxes, traces, reports) go to the echo sink when one is given.
TEST(Report, HostEchoLinesGoToTheSink) {
  plat::VirtualClock clock;
  iohost::HostOptions options;
  options.virtualClock = &clock;
  options.iniPath = "no-such-dir/none.ini";
  options.echo = true;
  // Declared before the host because the sink holds a reference to it: locals are destroyed in
  // reverse order, so the list and the clock outlive the host.
  std::vector<std::string> lines;
  options.echoLine = [&lines](const std::string& line) { lines.push_back(line); };
  iohost::Host host(options);
  host.noteFault("queue misuse");
  // The box is raised through the platform, not through the host, and still has to reach the
  // host's sink. The call takes the text first, but the line shows the caption first.
  plat::messageBox("text", "caption", 0);
  // The driver's own texts end with a line end: the line shows the text, not an empty line more.
  plat::messageBox("No card needed for serial driver\n", "Error", 0);
  // Just the line end at the very end is dropped, here a \r\n; the break between the words stays,
  // so this box is still one call of the sink.
  plat::messageBox("two\nlines\r\n", "Error", 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[host fault] queue misuse");
  EXPECT_EQ(lines[1], "[message box] caption: text");
  EXPECT_EQ(lines[2], "[message box] Error: No card needed for serial driver");
  EXPECT_EQ(lines[3], "[message box] Error: two\nlines");
  // The box itself keeps the text as it was shown.
  EXPECT_EQ(host.messageBoxes()[1].text, "No card needed for serial driver\n");
}

}  // namespace

namespace {

// A transfer's messages are lines of the report: a box text's final line end makes no empty line.
TEST(Report, TransferMessagesEndWithoutAnEmptyLine) {
  iohost::TransferConfig config;
  config.kind = iohost::TransferKind::kAlarms;
  iohost::TransferOutcome outcome;
  outcome.status = 6;
  outcome.path = "/up/Zelk_Alarm.txt";
  // One message ends with a line end and the other does not; both must come out alike, on a "
  // message: " line of their own.
  outcome.messages = {"The BIN directory is longer than 79 characters: nothing was transferred\n",
                      "Data UpLoading Impossible. (#25)"};
  // Status 6 makes the outcome "failed" and the path "not written", and the number itself is not
  // printed. The text ends without a line break.
  EXPECT_EQ(iohost::describe(config, outcome),
            "alarms station 1: failed, /up/Zelk_Alarm.txt not written\n"
            "  message: The BIN directory is longer than 79 characters: nothing was transferred\n"
            "  message: Data UpLoading Impossible. (#25)");
}

}  // namespace
