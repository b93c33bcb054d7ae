// Each command family against the simulated RTU, in the table, CSV and JSON forms.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/clock.h"
#include "rtu_sim/config_file.h"
#include "tool.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using nlohmann::json;

// Runs the tool's commands against the simulated RTU and checks the exit status, the printed text
// and the effect on the model. Serial and Tcp reach the same model_, so what one channel writes
// the other can read back. Lines splits table and CSV output into rows, while Json insists on
// status 0 and parses the output. Expected values come from kRtuConfig or from what the test
// itself wrote.
json Json(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  // Text that is not JSON makes parse throw, which fails the test after the status and the error
  // text have been recorded.
  return json::parse(r.out);
}

// A stream that asks the tool to stop (as Ctrl-C does) once it holds the heading and `rows`
// records.
class StopAfterRows : public std::stringbuf {
 public:
  StopAfterRows(std::atomic<bool>* stop, std::size_t rows) : stop_(stop), rows_(rows) {}
  // What a second Ctrl-C would have said when the first came.
  std::string noteAtStop;

 protected:
  int sync() override {
    if (Lines(str()).size() > rows_ && !stop_->load()) {
      stop_->store(true);
      noteAtStop = orvantool::StopNote();
    }
    return 0;
  }

 private:
  std::atomic<bool>* stop_;
  std::size_t rows_;
};

// Runs "orvan --tcp SERVER ARGS..." as Ctrl-C would stop it once `rows` records are out; checks
// that the command no longer counts as stopping between steps when it is done.
RunResult RunUntilCtrlC(const std::string& server, std::vector<std::string> args,
                        std::size_t rows) {
  std::atomic<bool> stop{false}, stepwise{false};
  StopAfterRows buffer(&stop, rows);
  std::ostream out(&buffer);
  std::ostringstream err;
  orvantool::Environment env;
  env.out = &out;
  env.err = &err;
  env.stopRequested = &stop;
  env.stepwise = &stepwise;
  args.insert(args.begin(), {"orvan", "--tcp", server});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int status = orvantool::Run(static_cast<int>(argv.size()), argv.data(), env);
  EXPECT_FALSE(stepwise.load()) << "the command no longer runs";
  EXPECT_EQ(orvantool::StopNote(), "") << "nothing left for a second Ctrl-C to say";
  return RunResult{status, buffer.str(), err.str() + buffer.noteAtStop};
}

TEST_F(ToolTest, InfoShowsTheLogOnAnswerOnBothChannels) {
  for (const RunResult& r : {Serial({"info"}), Tcp({"info"})}) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("model:        ZELK-SIM"), std::string::npos) << r.out;
    // This is 1700000000 as UTC, so the check depends on the time zone set by the fixture.
    EXPECT_NE(r.out.find("time:         2023-11-14T22:13:20"), std::string::npos) << r.out;
  }
  const json j = Json(Tcp({"--json", "info"}));
  EXPECT_EQ(j["model"], "ZELK-SIM");
  EXPECT_EQ(j["os_version"], 5300);
  EXPECT_EQ(j["text_a"], "SITE NORTH");
  EXPECT_EQ(j["time_seconds"], 1700000000);
  const auto csv = Lines(Tcp({"--csv", "info"}).out);
  ASSERT_GE(csv.size(), 4u);
  EXPECT_EQ(csv[0], "field,value");
  EXPECT_EQ(csv[3], "model,ZELK-SIM");
}

TEST_F(ToolTest, ReadByTypeAndIndexInEveryFormat) {
  const RunResult table = Serial({"read", "29", "16", "2"});
  ASSERT_EQ(table.status, 0) << table.err;
  const auto lines = Lines(table.out);
  ASSERT_EQ(lines.size(), 3u) << table.out;
  EXPECT_EQ(lines[0], "index  address  kind   value        hex");
  EXPECT_EQ(lines[1], "   16   0x5610  word             5  0x0005");
  const auto csv = Lines(Tcp({"--csv", "read", "40", "3"}).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0], "index,address,kind,value,hex");
  // A dword takes two registers, so index 3 is 0x5900 + 2 * 3 = 0x5906; 305419896 is 0x12345678 in
  // decimal.
  EXPECT_EQ(csv[1], "3,0x5906,dword,305419896,0x12345678");
  const json j = Json(Tcp({"--json", "read-abs", "word", "0x5610", "2"}));
  ASSERT_EQ(j.size(), 2u);
  // JSON carries the address as a number, where the table and CSV forms print hex text.
  EXPECT_EQ(j[1]["address"], 0x5611);
  EXPECT_EQ(j[1]["kind"], "word");
}

TEST_F(ToolTest, WritesReachTheRtu) {
  // Index 20 of type 29 is register 0x5600 + 20 = 0x5614. Further values go to the registers after
  // it, and decimal and hex may be mixed: 0x2B is 43.
  RunResult r = Tcp({"write", "29", "20", "42", "0x2B"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(model_.station(1)->registers[0x5614], 42);
  EXPECT_EQ(model_.station(1)->registers[0x5615], 43);
  r = Serial({"write-abs", "bit", "0x20", "1", "0", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(model_.station(1)->bits[0x20], 1);
  EXPECT_EQ(model_.station(1)->bits[0x21], 0);
  EXPECT_EQ(model_.station(1)->bits[0x22], 1);
  const json j = Json(Tcp({"--json", "read-abs", "dword", "0x100", "1"}));
  r = Tcp({"write-abs", "dword", "0x100", "-2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Dwords are shown signed: the stored 0xFFFFFFFE comes back as -2, not 4294967294. The count may
  // be left out.
  EXPECT_EQ(Json(Tcp({"--json", "read-abs", "dword", "0x100"}))[0]["value"], -2);
}

TEST_F(ToolTest, AValueOutsideItsKindIsRefusedAndNothingSent) {
  struct Case {
    std::vector<std::string> args;
    const char* range;
  };
  const Case cases[] = {
      {{"write-abs", "word", "0", "70000"}, "a word is 0..65535 (or -32768..-1 signed)"},
      {{"write-abs", "word", "0", "-32769"}, "a word is 0..65535"},
      {{"write-abs", "bit", "0", "2"}, "a bit is 0 or 1"},
      {{"write-abs", "bit", "0", "1", "-1"}, "a bit is 0 or 1"},
      {{"write-abs", "dword", "0x100", "0x100000000"}, "a double word is 0..4294967295"},
      {{"write", "29", "20", "1", "65536"}, "a word is 0..65535"},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = model_.station(1)->requests;
    const RunResult r = Tcp(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2] << " " << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("is out of range: " + std::string(c.range)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(model_.station(1)->requests, before) << "nothing sent: " << c.args.back();
  }
  EXPECT_EQ(model_.station(1)->registers[0], 0);
  EXPECT_EQ(model_.station(1)->bits[0], 0);
  // The edges of each range are written; a negative word is its two's complement.
  ASSERT_EQ(Tcp({"write-abs", "word", "0", "65535", "-32768", "-1"}).status, 0);
  EXPECT_EQ(model_.station(1)->registers[0], 0xFFFF);
  EXPECT_EQ(model_.station(1)->registers[1], 0x8000);
  EXPECT_EQ(model_.station(1)->registers[2], 0xFFFF);
  ASSERT_EQ(Tcp({"write-abs", "dword", "0x100", "4294967295"}).status, 0);
  EXPECT_EQ(Json(Tcp({"--json", "read-abs", "dword", "0x100"}))[0]["value"], -1);
}

TEST_F(ToolTest, AFileNameLongerThanTheStoreTakesIsRefused) {
  const std::string local = TempPath("config.bin");
  {
    std::ofstream out(local, std::ios::binary);
    out << "config";
  }
  const std::uint64_t before = model_.station(1)->requests;
  const RunResult r = Tcp({"file", "put", "CONFIGURE", local});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("a name in the store has 1 to 8 characters ('CONFIGURE' has 9)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(model_.station(1)->requests, before) << "nothing sent";
  EXPECT_EQ(Tcp({"file", "put", "CONFIGUR", local}).status, 0) << "8 characters are taken";
}

TEST_F(ToolTest, PollDecodesTheDriversTypes) {
  std::uint16_t* r = &model_.station(1)->registers[0x100];
  const std::uint16_t words[] = {0x0012, 0xD687,   // 1234567, high word first
                                 0xD687, 0x0012,   // the same, low word first
                                 0x0000, 0x3F80,   // 1.0, low word first
                                 123,    4567,     // 1234567 in base 10000
                                 0xFFFF, 0xFFFE};  // -2 high first
  std::copy(std::begin(words), std::end(words), r);
  struct Case {
    std::vector<std::string> args;
    json value;
  };
  const Case cases[] = {
      {{"word", "0x100", "--as", "int32"}, 1234567},
      {{"word", "0x102", "--as", "int32", "--word-order", "low-first"}, 1234567},
      {{"word", "0x102", "--as", "uint32", "--word-order", "low-first"}, 1234567},
      {{"word", "0x104", "--as", "float", "--word-order", "low-first"}, 1.0},
      {{"word", "0x106", "--as", "long10000"}, 1234567},
      {{"word", "0x108", "--as", "int32"}, -2},
      {{"word", "0x108", "--as", "uint32"}, 4294967294u},
      {{"word", "0x108", "--as", "int16"}, -1},
      {{"word", "0x108"}, 65535},
      {{"dword", "0x100", "--as", "int32"}, 1234567},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json", "poll"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--count", "2", "--interval", "10"});
    const RunResult out = Tcp(args);
    const json j = Json(out);
    ASSERT_EQ(j.size(), 2u) << out.out;
    EXPECT_EQ(j[0]["value"], c.value) << c.args[1] << " " << c.args.back() << ": " << out.out;
    EXPECT_EQ(j[1]["round"], 2);
    EXPECT_EQ(out.err.rfind("orvan: poll: 2 reads, 2 answered, 0 failed; round trip min ", 0), 0u)
        << out.err;
  }
}

TEST_F(ToolTest, PollCountsFailuresAndStopsOnCtrlC) {
  Inject("silence", 1);
  const RunResult r =
      Serial({"--csv", "--retries", "1", "poll", "word", "0x5610", "2", "--count", "3"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 5u) << "two rounds of two values: " << r.out;
  EXPECT_NE(r.err.find("orvan: poll: round 1: no answer from station 1 after 1 try"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("orvan: poll: 3 reads, 2 answered, 1 failed; round trip min "),
            std::string::npos)
      << r.err;
  // Until Ctrl-C: the reads so far, then the summary.
  // The heading and two rounds of one value.
  const RunResult stopped = RunUntilCtrlC(tcp_, {"--csv", "poll", "word", "0x5610"}, 2);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(Lines(stopped.out).size(), 3u) << stopped.out;
  EXPECT_EQ(stopped.err.rfind("orvan: poll: 2 reads, 2 answered, 0 failed", 0), 0u) << stopped.err;
}

TEST_F(ToolTest, StringVariablesRoundTrip) {
  EXPECT_EQ(Json(Tcp({"--json", "string", "read", "0x6000"}))[0]["text"], "Pump 3");
  // Written over serial and read over TCP, so the text must really have reached the RTU. Its comma
  // forces the quotes in the CSV row.
  ASSERT_EQ(Serial({"string", "write", "0x6001", "Valve, north"}).status, 0);
  const auto csv = Lines(Tcp({"--csv", "string", "read", "0x6001"}).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[1], "0x6001,\"Valve, north\"");
}

TEST_F(ToolTest, MemoryIsDumpedInHex) {
  const RunResult r = Tcp({"memory", "0x3000", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  // A heading, a row of 16 bytes and a row with the remaining 4.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // 63 characters are 9 for the address, 47 for the hex bytes, 2 blanks and "Hello"; the
  // comparison stops before the characters that stand for unprintable bytes.
  EXPECT_EQ(lines[1].substr(0, 63),
            " 0x3000  48 65 6C 6C 6F 00 01 FF 00 00 00 00 00 00 00 00  Hello");
  const json j = Json(Tcp({"--json", "memory", "0x3004", "4"}));
  EXPECT_EQ(j[0]["hex"], "6F 00 01 FF");
  // Only 6F is printable; 00, 01 and FF each show as a dot.
  EXPECT_EQ(j[0]["ascii"], "o...");
}

TEST_F(ToolTest, AlertsCarryEveryField) {
  const json j = Json(Tcp({"--json", "alerts"}));
  ASSERT_EQ(j.size(), 2u) << j.dump();
  EXPECT_EQ(j[0]["code"], 1);
  EXPECT_EQ(j[0]["bit7"], 1);
  EXPECT_EQ(j[0]["time"], "2024-02-01T10:11:12+00:00");
  EXPECT_EQ(j[0]["message"], "Started");
  EXPECT_EQ(j[1]["attribute"], 0x12);
  EXPECT_EQ(j[1]["bit6"], 1);
  EXPECT_EQ(j[1]["text"], "PUMP1   ..01/02/24 10:11:13 Stopped, too hot");
  const auto csv = Lines(Serial({"--csv", "alerts", "--from", "-1"}).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0], "code,attribute,bit7,bit6,time,message,text");
  EXPECT_EQ(csv[1],
            "2,18,0,1,2024-02-01T10:11:13+00:00,\"Stopped, too hot\",\"PUMP1   ..01/02/24 10:11:13 "
            "Stopped, too hot\"");
}

TEST_F(ToolTest, AckWritesTheAcknowledgement) {
  ASSERT_EQ(Tcp({"ack"}).status, 0);
  EXPECT_EQ(model_.station(1)->registers[0x5618], 0x0081);
}

TEST_F(ToolTest, HistoryRecordsInOneCsvConvention) {
  const RunResult table = Serial({"history"});
  ASSERT_EQ(table.status, 0) << table.err;
  const auto lines = Lines(table.out);
  ASSERT_EQ(lines.size(), 6u) << table.out;
  EXPECT_EQ(lines[0], "time                       kind     address  type  value");
  EXPECT_EQ(lines[1], "2024-03-01T08:00:00+00:00  digital      256     3            0");
  const auto csv = Lines(Tcp({"--csv", "history", "--table", "1"}).out);
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_EQ(csv[0], "time,kind,address,type,value");
  EXPECT_EQ(csv[5], "2024-03-01T08:02:00+00:00,digital,260,3,0");
  const json j = Json(Tcp({"--json", "history", "--since", "2024-03-01T08:01:00"}));
  ASSERT_EQ(j.size(), 2u) << j.dump();
  EXPECT_EQ(j[0]["time"], "2024-03-01T08:01:30+00:00");
  EXPECT_EQ(j[0]["kind"], "digital");
  EXPECT_EQ(j[0]["address"], 0x103);
  EXPECT_EQ(j[0]["type"], 3);
  EXPECT_EQ(j[0]["value"], 1);
  // Local time carries its offset; --utc gives UTC with Z (a chronology's times are the RTU's
  // local time, read in the PC's zone).
  plat::setTimeZone("CET-1");
  EXPECT_EQ(Lines(Tcp({"--csv", "history"}).out)[1], "2024-03-01T08:00:00+01:00,digital,256,3,0");
  EXPECT_EQ(Lines(Tcp({"--csv", "--utc", "history"}).out)[1],
            "2024-03-01T07:00:00Z,digital,256,3,0");
  plat::setTimeZone("EST5");
  EXPECT_EQ(Lines(Tcp({"--csv", "history"}).out)[1], "2024-03-01T08:00:00-05:00,digital,256,3,0");
  plat::setTimeZone("UTC0");
}

// Sampling tables 3 and 5 (the RTU's 0 and 2), no analog chronology, no table 4.
const char kSamplingTables[] = R"(
[memory 1]
bank 0 0x01D0 = 03

[sampling 1]
table = 0
bottom = 0x3000
top = 0x3100
address = 0x5610
type = 1
generate = 3 1000
last_sample_time = 1709290800

[sampling 1]
table = 2
bottom = 0x3200
top = 0x3300
address = 0x5611
type = 1
generate = 2 7
last_sample_time = 1709290800
)";

TEST_F(ToolTest, HistoryAllSkipsTheTablesTheRtuHasNotGot) {
  // The count of sampling tables is not set: tried up to the first one the RTU has not got.
  RunResult r = Tcp({"--csv", "history", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 6u) << r.out;
  EXPECT_EQ(r.err, "orvan: history: tables read: 1; not on the RTU (skipped): 2, 3\n");
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(kSamplingTables, model_, &error)) << error;
  r = Tcp({"--csv", "history", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "orvan: history: tables read: 1, 3, 5; not on the RTU (skipped): 2, 4\n");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 11u) << r.out;
  EXPECT_EQ(lines[0], "time,kind,address,type,value") << "one heading";
  EXPECT_EQ(lines[6].substr(0, 25), "2024-03-01T10:58:00+00:00") << "table 3 after table 1";
  EXPECT_EQ(lines[8], "2024-03-01T11:00:00+00:00,analog,22032,1,1002");
  EXPECT_EQ(lines[10], "2024-03-01T11:00:00+00:00,analog,22033,1,8") << "then table 5";
  // One table asked for that the RTU has not got is named.
  r = Tcp({"history", "--table", "4"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("history: table 4 is not on the RTU"), std::string::npos) << r.err;
  // A table that fails for another reason: status of its failure, the tables before it kept.
  Inject("silence", -1);
  r = Tcp({"--csv", "history", "--all", "--table", "3"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("history: table 3 failed (tables read: none): no answer"), std::string::npos)
      << r.err;
}

TEST_F(ToolTest, AnInterruptedHistoryKeepsWhatIsPrintedAndNamesTheTablesNotRead) {
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(kSamplingTables, model_, &error)) << error;
  // The heading and table 1's five records.
  const RunResult r = RunUntilCtrlC(tcp_, {"--csv", "history", "--all"}, 5);
  EXPECT_EQ(r.status, 130);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[5], "2024-03-01T08:02:00+00:00,digital,260,3,0");
  EXPECT_EQ(r.err,
            "orvan: history: interrupted; tables read: 1; not read: tables 2, 3, 4, 5\n"
            "history: interrupted; tables read: none; not read: tables 1, 2, 3, 4, 5")
      << "then the note a second Ctrl-C during table 1 would have given";
}

TEST_F(ToolTest, IncrementalHistoryKeepsItsStamps) {
  const std::string stamps = TempPath("stamps.dat");
  // No stamps exist yet, so all five records arrive; the second run resumes from the file this one
  // leaves behind.
  const json first = Json(Tcp({"--json", "history", "--incremental", "--stamps", stamps}));
  EXPECT_EQ(first.size(), 5u);
  const json second = Json(Tcp({"--json", "history", "--incremental", "--stamps", stamps}));
  EXPECT_EQ(second.size(), 0u) << "nothing new since the first download";
}

TEST_F(ToolTest, FileStorePutListGet) {
  const std::string local = TempPath("config.bin");
  {
    // The inner block closes the stream, so that the bytes are on disk before the tool reads the
    // file.
    std::ofstream out(local, std::ios::binary);
    out << "config, version 2";
  }
  RunResult r = Tcp({"file", "put", "CONFIG", local});
  ASSERT_EQ(r.status, 0) << r.err;
  const json list = Json(Serial({"--json", "file", "list"}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "CONFIG");
  EXPECT_EQ(list[0]["length"], 17);
  r = Tcp({"file", "get", "CONFIG"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without a target path the content goes to the output stream, with no line end added.
  EXPECT_EQ(r.out, "config, version 2");
  const std::string back = TempPath("back.bin");
  ASSERT_EQ(Tcp({"file", "get", "CONFIG", back}).status, 0);
  std::ifstream in(back, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "config, version 2");
}

TEST_F(ToolTest, ProgramDownloadWritesTheImageAndStartsIt) {
  const std::string image = TempPath("app.bin");
  {
    std::ofstream out(image, std::ios::binary);
    // The cast keeps the low byte: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 300; ++i) out.put(static_cast<char>(i * 7));
  }
  model_.station(1)->bits[0x6E01] = 1;  // a program runs
  const RunResult r = Tcp({"send-program", image});
  ASSERT_EQ(r.status, 0) << r.err;
  // The report goes to the error stream, not to the output.
  EXPECT_NE(r.err.find("program sent: 300 bytes, started"), std::string::npos) << r.err;
  EXPECT_EQ(model_.station(1)->bits[0x6E01], 1) << "running again";
}

TEST_F(ToolTest, ClockSetWritesLocalTimeWords) {
  ASSERT_EQ(Tcp({"clock", "set", "2024-03-01T08:09:10"}).status, 0);
  const std::uint16_t* r = &model_.station(1)->registers[0x5600];
  // Second, minute, hour, day, month counted from 1, year since 1900 (2024 gives 124), and weekday
  // counted from Sunday as 0, so Friday is 5.
  EXPECT_EQ(std::vector<int>(r, r + 7), (std::vector<int>{10, 9, 8, 1, 3, 124, 5}));
}

TEST_F(ToolTest, ProgramControlAndLoaderStatus) {
  // Starts from running, so that the stop is a visible change.
  model_.station(1)->bits[0x6E01] = 1;
  ASSERT_EQ(Tcp({"program", "stop"}).status, 0);
  EXPECT_EQ(model_.station(1)->bits[0x6E01], 0);
  ASSERT_EQ(Tcp({"program", "start"}).status, 0);
  EXPECT_EQ(model_.station(1)->bits[0x6E01], 1);
  const json j = Json(Serial({"--json", "loader", "status"}));
  EXPECT_EQ(j["status_bytes"], "10 20 30 40 50 60 70");
}

TEST_F(ToolTest, ListsOfChoicesAndDetection) {
  const json items = Json(Tcp({"--json", "choices", "12"}));
  ASSERT_EQ(items.size(), 4u);
  // The list stores items of 6 characters; the 5 of "MAN 1" come back without padding.
  EXPECT_EQ(items[3]["item"], "MAN 1");
  const json found = Json(Serial({"--json", "detect"}));
  EXPECT_EQ(found["station"], 1);
  EXPECT_EQ(found["baud"], 9600);
}

}  // namespace
}  // namespace tool_test
