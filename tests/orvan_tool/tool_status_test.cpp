// Exit statuses, messages, --help and --version, the trace and the progress line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/last_error.h"
#include "tool.h"
#include "tool_fixture.h"
#include "tool_ui_sink.h"

namespace tool_test {
namespace {

// Drives the tool through the fixture's Run, Tcp and Serial helpers and checks the exit status
// together with what reached the error and output streams. The statuses are 0 for success, 1 for
// usage, 2 for no answer, 3 for a refusal by the RTU and 4 for a local failure. Inject sets up a
// fault for commands that follow it, so it has to come before the call under test. Has is the
// substring search behind most message checks, which leaves the surrounding text free to change.
// One test calls orvantool::Run with its own streams, to watch the flushes.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A failed connection is status 2 in the tests below, so a mistake noticed only after a failed
// connect would not pass here. The list covers absent commands and arguments, options that exclude
// each other, a month 13, a time without a date and a port above 65535.
TEST_F(ToolTest, BadCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--tcp", "127.0.0.47:1"},
      {"--tcp", "127.0.0.47:1", "--bogus", "info"},
      {"--tcp", "127.0.0.47:1", "read", "29"},
      {"--tcp", "127.0.0.47:1", "read", "x", "1"},
      {"--tcp", "127.0.0.47:1", "read-abs", "byte", "1"},
      {"--tcp", "127.0.0.47:1", "--csv", "--json", "info"},
      {"--tcp", "127.0.0.47:1", "--serial", kSerialPort, "info"},
      {"--tcp", "127.0.0.47:1", "string"},
      {"--tcp", "127.0.0.47:1", "history", "--since", "yesterday"},
      {"--tcp", "127.0.0.47:1", "history", "--since", "2024-13-01"},
      {"--tcp", "127.0.0.47:1", "clock", "set", "08:00"},
      {"info"},
      {"--tcp", "127.0.0.47:99999", "info"},
      {"--tcp", "127.0.0.47:", "info"},
  };
  for (const auto& line : lines) {
    const RunResult r = Run(line);
    std::string shown;
    // The loop gives no hint which entry failed, so the command line is rebuilt for the message.
    for (const auto& a : line) shown += a + " ";
    EXPECT_EQ(r.status, 1) << shown << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, "orvan: ")) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
  }
}

TEST_F(ToolTest, AnUnknownCommandIsNamedAndExtraWordsListedInOrder) {
  const std::string commands = "; the commands: info, detect, choices, read, read-abs, write,";
  struct Case {
    std::vector<std::string> line;
    std::string message;
  };
  const Case cases[] = {
      {{"frobnicate"}, "orvan: 'frobnicate' is not a command" + commands},
      {{"help"}, "orvan: 'help' is not a command" + commands},
      {{"-V"}, "orvan: '-V' is not an option or a command" + commands},
      {{"--tcp", "127.0.0.47:1", "frobnicate", "info"},
       "orvan: an argument not expected: 'frobnicate'\n"},
      {{}, "orvan: no command given" + commands},
      {{"--tcp", "127.0.0.47:1", "info", "a", "b", "c"},
       "orvan: arguments not expected: 'a', 'b', 'c'\n"},
      {{"--tcp", "127.0.0.47:1", "read-abs", "word", "1", "2", "3"},
       "orvan: an argument not expected: '3'\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.line);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_TRUE(Has(r.err, "file\n") || !Has(c.message, "commands")) << "every command: " << r.err;
  }
}

TEST_F(ToolTest, TheToolsSinkShowsMessageBoxesAndNotTheDebuggerOutput) {
  std::ostringstream err;
  orvantool::ToolUiSink sink(err);
  sink.debugOutput("Fatal Error in command line : Incorrect server IP address\n");
  sink.beep(750, 300);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(sink.messageBox("Data UpLoading Impossible.", "Orvan", plat::kMbYesNo), plat::kIdYes);
  EXPECT_EQ(err.str(), "orvan: [Orvan] Data UpLoading Impossible.\n");
}

TEST_F(ToolTest, HelpHasAnExampleOfEveryCommandAndTheExitStatuses) {
  const RunResult r = Run({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* command :
       {" info",        " read ",         " read-abs ",    " write ",        " write-abs ",
        " string read", " string write",  " memory ",      " alerts",        " ack",
        " history ",    " send-program ", " file list",    " file get",      " file put",
        " clock set",   " program start", " program stop", " loader status", " detect",
        " choices ",    "--trace",        " poll "}) {
    EXPECT_TRUE(Has(r.out, "  orvan --") && Has(r.out, command)) << command;
  }
  for (const char* status :
       {"0  done", "1  usage", "2  no answer", "3  the RTU refused", "4  local failure"}) {
    EXPECT_TRUE(Has(r.out, status)) << status;
  }
  const RunResult v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(Has(v.out, "orvan 1.")) << v.out;
  EXPECT_TRUE(Has(v.out, "(library 1.")) << v.out;
}

TEST_F(ToolTest, ASilentRtuIsStatusTwo) {
  Inject("silence", -1);
  RunResult r = Serial({"--timeout", "50", "--retries", "2", "read-abs", "word", "0"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err,
            "orvan: read: no answer from station 1 after 2 tries (time-out 50 ms) [0x10000000]\n");
  r = Tcp({"info"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err,
            "orvan: log-on: no answer from station 1 after 1 try (time-out 5000 ms) "
            "[0x10000000]\n");
  r = Run({"--tcp", "127.0.0.48:1", "info"});  // nothing listens there
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Has(r.err, "cannot connect to 127.0.0.48:1")) << r.err;
}

TEST_F(ToolTest, TheTimeOutAppliesOnModbusTcp) {
  Inject("silence", -1);
  const std::uint64_t before = model_.station(1)->requests;
  const RunResult r = Tcp({"--timeout", "30", "--retries", "3", "read-abs", "word", "0"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err,
            "orvan: read: no answer from station 1 after 3 tries (time-out 30 ms) [0x10000000]\n");
  EXPECT_EQ(model_.station(1)->requests - before, 3u) << "each try waited its time-out";
  // Answered, through the same connection and without a trace on the error stream.
  model_.clearFaults();
  const RunResult answered = Tcp({"--timeout", "2000", "read-abs", "word", "0x5610"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  EXPECT_EQ(answered.err, "");
  EXPECT_TRUE(Has(answered.out, "0x5610")) << answered.out;
}

// What the system said, in its words, with the path or address it concerns.
TEST_F(ToolTest, SystemErrorsAreToldInTheSystemsWords) {
  RunResult r = Run({"--tcp", "127.0.0.48:1", "info"});
  EXPECT_EQ(r.status, 2);
#if defined(_WIN32)
  // The system's message (Windows and wine word it differently).
  EXPECT_EQ(r.err, "orvan: cannot connect to 127.0.0.48:1: " + plat::systemErrorText(10061) + "\n");
#else
  EXPECT_EQ(r.err, "orvan: cannot connect to 127.0.0.48:1: Connection refused\n");
  r = Run({"--serial", "/nonexistent/ttyS9", "info"});
  EXPECT_EQ(r.err, "orvan: cannot open /nonexistent/ttyS9: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
  const std::string plain = TempPath("plain.txt");
  std::ofstream(plain) << "not a port";
  r = Run({"--serial", plain, "info"});
  EXPECT_EQ(r.err, "orvan: cannot open " + plain + ": Not a terminal\n");
  r = Run({"--serial", plain, "--trace", "info"});
  EXPECT_EQ(r.err, "orvan: cannot set up " + plain + ": Not a terminal\n");
  r = Run({"--serial", "/nonexistent/ttyS9", "--trace", "info"});
  EXPECT_EQ(r.err, "orvan: cannot open /nonexistent/ttyS9: No such file or directory\n");
#endif
}

TEST_F(ToolTest, AnExceptionIsStatusThreeWithItsName) {
  Inject("exception:2");
  RunResult r = Tcp({"read-abs", "word", "0x10"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Has(r.err, "Modbus exception 2 (illegal data address): ")) << r.err;
  EXPECT_TRUE(Has(r.err, "[0x10000002]")) << r.err;
  // 0x84 is 8 * 16 + 4 = 132, and the message shows the decimal form.
  Inject("exception:0x84");
  r = Serial({"ack"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Has(r.err, "Modbus exception 132 (access denied)")) << r.err;
  r = Tcp({"file", "get", "NOPE"});
  EXPECT_EQ(r.status, 3) << "a file the RTU does not have: " << r.err;
}

TEST_F(ToolTest, LocalFailuresAreStatusFour) {
  EXPECT_EQ(Tcp({"send-program", TempPath("missing.bin")}).status, 4);
  EXPECT_EQ(Tcp({"file", "put", "X", TempPath("missing.bin")}).status, 4);
  // The output directory is missing too, yet the status is 3 and not 4: the refusal of NOPE
  // decides before the local path can fail.
  EXPECT_EQ(Tcp({"file", "get", "NOPE", TempPath("no/such/dir/out.bin")}).status, 3);
  // The tool itself turns down a text of 64 characters; a refusal by the RTU would give 3.
  EXPECT_EQ(Tcp({"string", "write", "0x6000", std::string(64, 'x')}).status, 4);
  // From 0xFFF0 to 0xFFFF there are 16 addresses left, so a length of 32 runs over the end.
  const RunResult r = Tcp({"memory", "0xFFF0", "32"});
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(Has(r.err, "past 0xFFFF")) << r.err;
}

TEST_F(ToolTest, TraceShowsBothFramesWithATimeStamp) {
  RunResult r = Serial({"--trace", "read-abs", "word", "0x5610"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The first 12 characters are the time stamp and differ from run to run, so they are cut off and
  // just two separators are checked below. The rest is unit 01, function 04, address 56 10, count
  // 00 01 and two CRC bytes.
  EXPECT_EQ(lines[0].substr(12), " tx 01 04 56 10 00 01 21 87") << lines[0];
  EXPECT_EQ(lines[1].substr(12), " rx 01 04 02 00 05 79 33") << lines[1];
  EXPECT_EQ(lines[0][2], ':');
  EXPECT_EQ(lines[0][8], '.');
  EXPECT_TRUE(Has(r.out, "0x5610")) << r.out;
  // Modbus/TCP: the frames as they are on the wire, header and all.
  r = Tcp({"--trace", "read-abs", "word", "0x5610"});
  ASSERT_EQ(r.status, 0) << r.err;
  lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The header is transaction 00 01, protocol 00 00 and a length that counts the bytes after it:
  // 01 04 56 10 00 01 makes 6, and the answer 01 04 02 00 05 makes 5. There is no CRC over TCP.
  EXPECT_EQ(lines[0].substr(12), " tx 00 01 00 00 00 06 01 04 56 10 00 01");
  EXPECT_EQ(lines[1].substr(12), " rx 00 01 00 00 00 05 01 04 02 00 05");
  // A request that is not answered shows every attempt.
  Inject("silence", -1);
  r = Serial({"--trace", "--timeout", "20", "--retries", "3", "read-abs", "word", "0"});
  EXPECT_EQ(r.status, 2);
  int sent = 0;
  for (const auto& line : Lines(r.err)) sent += Has(line, " tx 01 04 00 00 00 01") ? 1 : 0;
  // --retries is the total number of attempts, not the repeats after the first: 3 gives three tx
  // lines, not four.
  EXPECT_EQ(sent, 3) << r.err;
}

TEST_F(ToolTest, ProgressOnlyOnATerminalAndNotWithQuiet) {
  RunResult r = Tcp({"--csv", "history"}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  // The carriage return lets each update overwrite the last one on the same terminal line.
  EXPECT_TRUE(Has(r.err, "\rhistory: 5/5 records")) << r.err;
  EXPECT_TRUE(Has(r.err, "ETA")) << r.err;
  EXPECT_FALSE(Has(r.out, "history:")) << "never on the data stream";
  EXPECT_TRUE(Tcp({"--csv", "history"}, false).err.empty());
  EXPECT_TRUE(Tcp({"-q", "--csv", "history"}, true).err.empty());
}

// A stream that keeps what it held at each flush.
class FlushRecorder : public std::stringbuf {
 public:
  std::vector<std::string> flushed;

 protected:
  // Called when the stream is flushed. str() gives all the text since the start, so each snapshot
  // extends the one before it. A result other than 0 would put the stream into a failed state.
  int sync() override {
    flushed.push_back(str());
    return 0;
  }
};

TEST_F(ToolTest, EveryRecordIsFlushedAsItComes) {
  FlushRecorder recorder;
  std::ostream out(&recorder);
  std::ostringstream err;
  orvantool::Environment env;
  env.out = &out;
  env.err = &err;
  const std::string connection = tcp_;
  // argv points into connection, so that string must live until Run returns.
  const char* argv[] = {"orvan", "--tcp", connection.c_str(), "--csv", "history"};
  ASSERT_EQ(orvantool::Run(5, argv, env), 0) << err.str();
  const auto lines = Lines(recorder.str());
  // One heading and five records, the same five that the progress test counts.
  ASSERT_EQ(lines.size(), 6u);
  // After the heading and after each record the stream was flushed holding exactly those lines.
  std::string expected;
  // The index moves forward only, because the snapshots grow with the output. Extra flushes are
  // skipped, but if two lines came out under one flush, no snapshot would equal the text up to the
  // first, and the index would run to the end and fail the check.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    expected += line + "\n";
    while (at < recorder.flushed.size() && recorder.flushed[at] != expected) ++at;
    EXPECT_LT(at, recorder.flushed.size()) << "no flush right after: " << line;
  }
}

TEST_F(ToolTest, LogFileReceivesTheLibrarysDiagnostics) {
  const std::string log = TempPath("orvan.log");
  Inject("exception:2");
  // Logging does not change the status: the exception still gives 3.
  EXPECT_EQ(Tcp({"--log", log, "read-abs", "word", "0x10"}).status, 3);
  std::ifstream in(log);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Has(content, "exception")) << content;
}

}  // namespace
}  // namespace tool_test
