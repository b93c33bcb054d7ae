// The zelk-rtu-sim command line: every option documented, bad lines refused in words (status 1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "platform/process.h"
#include "rtu_sim/options.h"

namespace rtusim {
namespace {

// Puts the program name in front as argv[0], so a test lists only the real arguments and an empty
// list still gives a count of 1. The vector is a copy, which leaves the caller's list unchanged,
// but it holds bare pointers: the strings behind them must live until the call returns.
bool parse(std::vector<const char*> args, Options* o, std::string* error) {
  args.insert(args.begin(), "zelk-rtu-sim");
  return parseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

// Each entry is searched for as a plain substring anywhere in the help text, so the list can mix
// options, fault words and example fragments. EXPECT rather than ASSERT lets one run report every
// entry that is absent.
TEST(ProgramOptions, HelpNamesEveryOption) {
  const std::string text = usage();
  for (const char* option : {"--pty",         "--serial",     "--tcp",       "--baud",
                             "--parity",      "--data-bits",  "--stop-bits", "--require-baud",
                             "--station",     "--register",   "--bit",       "--no-any-station",
                             "--fault",       "--log-frames", "--help",      "127.0.0.1:502",
                             "silence",       "truncate",     "badcrc",      "noise",
                             "delay",         "exception",    "carrier",     "close",
                             "corrupt",       "Exit status",  "--version",   "--config",
                             "--help-config", "Examples:",    "--tcp 1502",  "--pace"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

// Both front ends and several repeated options share one line here, which shows that they can be
// combined. The parsed result is then taken one step further, into a model.
TEST(ProgramOptions, ParsesAWholeLine) {
  Options o;
  std::string error;
  ASSERT_TRUE(
      parse({"--pty", "--tcp", "127.0.0.9:1502", "--station", "3", "--station", "4", "--register",
             "3:100=0x1234", "--bit", "4:7=1", "--fault", "silence*2", "--fault",
             "exception:0x84*all", "--require-baud", "19200", "--log-frames", "--pace"},
            &o, &error))
      << error;
  EXPECT_TRUE(o.pty);
  EXPECT_TRUE(o.tcp);
  EXPECT_TRUE(o.logFrames);
  EXPECT_TRUE(o.pace);
  EXPECT_EQ(o.requireBaud, 19200u);
  EXPECT_EQ(o.tcpAddress, "127.0.0.9");
  EXPECT_EQ(o.tcpPort, 1502);
  // Stations given on the line replace the default list instead of extending it: the result is 3
  // and 4, while the line without --station further down gives 1.
  EXPECT_EQ(o.stations, (std::vector<std::uint8_t>{3, 4}));
  ASSERT_EQ(o.faults.size(), 2u);
  // The suffix after the star becomes the repeat count: "*2" gives 2 and "*all" gives -1. The
  // number after the colon in "exception:0x84" goes into the fault's value.
  EXPECT_EQ(o.faults[0].times, 2);
  EXPECT_EQ(o.faults[1].times, -1);
  EXPECT_EQ(o.faults[1].fault.value, 0x84u);
  RtuModel model;
  // parseOptions only fills the options; the stations, registers and bits exist in the model once
  // configureModel has run. "3:100=0x1234" ends up as register 100 of station 3, and "4:7=1" as
  // bit 7 of station 4.
  configureModel(o, model);
  EXPECT_EQ(model.station(3)->registers[100], 0x1234);
  EXPECT_EQ(model.station(4)->bits[7], 1);
  // The line asked for 19200 with --require-baud, so the model must turn down a line set to 9600.
  EXPECT_FALSE(model.lineAccepted(9600, -1));
  // A fresh object is needed to see the defaults, since the first one already holds an address, a
  // port and stations.
  Options d;
  ASSERT_TRUE(parse({"--tcp"}, &d, &error));
  EXPECT_EQ(d.tcpAddress, test_support::kLoopbackIpv4);
  EXPECT_EQ(d.tcpPort, 502);
  EXPECT_EQ(d.stations, (std::vector<std::uint8_t>{1}));
}

TEST(ProgramOptions, TcpEndpointForms) {
  struct Case {
    const char* text;
    const char* address;
    std::uint16_t port;
  };
  for (const Case& c :
       {Case{"1502", test_support::kLoopbackIpv4, 1502},
        Case{":1503", test_support::kLoopbackIpv4, 1503}, Case{"127.0.0.9", "127.0.0.9", 502},
        Case{"127.0.0.9:1504", "127.0.0.9", 1504}, Case{"[::1]:1505", "::1", 1505},
        Case{"[::1]", "::1", 502}, Case{"::1", "::1", 502}, Case{"[::]:1506", "::", 1506}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--tcp", c.text}, &o, &error)) << c.text << ": " << error;
    EXPECT_TRUE(o.tcp);
    EXPECT_EQ(o.tcpAddress, c.address) << c.text;
    EXPECT_EQ(o.tcpPort, c.port) << c.text;
    Options joined;
    const std::string withEquals = std::string("--tcp=") + c.text;
    ASSERT_TRUE(parse({withEquals.c_str()}, &joined, &error)) << withEquals << ": " << error;
    EXPECT_EQ(joined.tcpAddress, c.address) << withEquals;
    EXPECT_EQ(joined.tcpPort, c.port) << withEquals;
  }
  // Without a value --tcp takes the default endpoint; the next option is not its value.
  Options o;
  std::string error;
  ASSERT_TRUE(parse({"--tcp", "--pty"}, &o, &error)) << error;
  EXPECT_TRUE(o.tcp);
  EXPECT_TRUE(o.pty);
  EXPECT_EQ(o.tcpAddress, "127.0.0.1");
  EXPECT_EQ(o.tcpPort, 502);
}

TEST(ProgramOptions, MalformedIpv6EndpointsAreRefused) {
  for (const char* text : {"[::1", "[]:1505", "[::1]1505", "[::1]:", "[::1]:70000"}) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse({"--tcp", text}, &o, &error)) << text;
    EXPECT_NE(error.find("is not [ADDRESS][:PORT]"), std::string::npos) << text << ": " << error;
  }
}

// Single-valued options overwrite and --config appends, so giving --serial twice leaves "/dev/b"
// while both configuration files stay, in the order given.
TEST(ProgramOptions, ALaterValueWinsAndListsKeepEveryValue) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse({"--serial",    "/dev/a",   "--serial",         "/dev/b",
                     "--baud",      "1200",     "--baud",           "0x4B00",
                     "--parity",    "e",        "--data-bits",      "7",
                     "--stop-bits", "2",        "--config",         "one.conf",
                     "--config",    "two.conf", "--no-any-station", "--help-config"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.serial, "/dev/b");
  // Numbers may be hexadecimal: 0x4B00 is 4 * 4096 + 11 * 256 = 19200, which replaces the earlier
  // 1200.
  EXPECT_EQ(o.baud, 19200u);
  // The lower-case letter is accepted, and "e" is stored as 2; a line without --parity leaves 0,
  // as checked below.
  EXPECT_EQ(o.parity, 2);
  EXPECT_EQ(o.dataBits, 7);
  EXPECT_EQ(o.stopBits, 2);
  EXPECT_EQ(o.configFiles, (std::vector<std::string>{"one.conf", "two.conf"}));
  EXPECT_FALSE(o.answerAnyStation);
  EXPECT_TRUE(o.helpConfig);
  EXPECT_FALSE(o.tcp);
  Options d;
  ASSERT_TRUE(parse({"--pty"}, &d, &error)) << error;
  EXPECT_TRUE(d.answerAnyStation);
  EXPECT_EQ(d.baud, 9600u);
  EXPECT_EQ(d.parity, 0);
  EXPECT_FALSE(d.pace);
}

// These options are enough on their own, although any other line without a front end is refused,
// as the first and last cases of RefusesBadLinesInWords show.
TEST(ProgramOptions, HelpAndVersionNeedNoFrontEnd) {
  struct Case {
    const char* arg;
    // A pointer to member lets the table name which flag each argument must set, so -h and --help
    // can share one.
    bool Options::*flag;
  };
  for (const Case& c :
       {Case{"--help", &Options::help}, Case{"-h", &Options::help},
        Case{"--version", &Options::version}, Case{"--help-config", &Options::helpConfig}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({c.arg}, &o, &error)) << c.arg << ": " << error;
    EXPECT_TRUE(o.*c.flag) << c.arg;
  }
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // next check then requires some text after the prefix.
  EXPECT_EQ(versionText().rfind("zelk-rtu-sim ", 0), 0u) << versionText();
  EXPECT_GT(versionText().size(), std::string("zelk-rtu-sim ").size());
}

TEST(ProgramOptions, RefusesBadLinesInWords) {
  struct Case {
    std::vector<const char*> line;
    const char* message;  // a part of the error text
  };
  // Numeric cases sit just outside a limit where one exists: 0 and 256 around the stations 1..255,
  // or 2 for a bit. Register 70000 and port 99999 do not fit in 16 bits. The unknown option
  // appears before and after --pty because a valid front end must not hide it, whatever the order.
  const std::vector<Case> cases = {
      {{}, "no front end: give --pty, --serial DEVICE or --tcp"},
      {{"--pty", "--bogus"}, "unknown option '--bogus'"},
      {{"--bogus", "--pty"}, "unknown option '--bogus'"},
      {{"-x", "--pty"}, "unknown option '-x'"},
      {{"--pty", "stray"}, "unexpected argument 'stray'"},
      {{"--pty", "--station", "0"}, "--station: '0' is not a station address (1..255)"},
      {{"--pty", "--station", "256"}, "'256' is not a station address"},
      {{"--pty", "--station", "one"}, "'one' is not a station address"},
      {{"--pty", "--baud", "0"}, "--baud: '0' is not a line speed"},
      {{"--pty", "--baud", "fast"}, "'fast' is not a line speed"},
      {{"--pty", "--require-baud", "4000001"}, "--require-baud: '4000001' is not a line speed"},
      {{"--pty", "--parity", "X"}, "--parity: 'X' is not a parity (N, O, E, M or S)"},
      {{"--pty", "--data-bits", "9"}, "--data-bits: '9' is not a number of data bits"},
      {{"--pty", "--stop-bits", "3"}, "--stop-bits: '3' is not a number of stop bits"},
      {{"--pty", "--register", "1:70000=1"},
       "--register: '1:70000=1' is not STATION:ADDRESS=VALUE"},
      {{"--pty", "--register", "1=2"}, "is not STATION:ADDRESS=VALUE"},
      {{"--pty", "--bit", "1:1=2"}, "--bit: '1:1=2' is not STATION:ADDRESS=VALUE"},
      {{"--pty", "--fault", "loud"}, "--fault: 'loud' is not a fault"},
      {{"--pty", "--fault", "silence*0"}, "'silence*0' is not a fault"},
      {{"--tcp", "127.0.0.1:99999"}, "--tcp: '127.0.0.1:99999' is not [ADDRESS][:PORT]"},
      {{"--tcp", "99999"}, "'99999' is not [ADDRESS][:PORT]"},
      {{"--serial"}, "option --serial needs a value"},
      {{"--pty", "--station"}, "option --station needs a value"},
      {{"--pty", "--config"}, "option --config needs a value"},
      {{"--pace"}, "no front end: give --pty, --serial DEVICE or --tcp"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    // The last argument labels a failure. The empty line has to be tested first, since back() on
    // an empty vector is undefined.
    const std::string shown = c.line.empty() ? "(empty)" : c.line.back();
    EXPECT_FALSE(parse(c.line, &o, &error)) << shown;
    EXPECT_NE(error.find(c.message), std::string::npos) << shown << ": " << error;
  }
}

// Runs the built program itself, not parseOptions, and returns its exit status. A process that
// could not be started gives -1, which matches none of the refusal statuses 1, 2 and 3, so it
// cannot pass for one of them.
int runProgram(std::vector<std::string> args) {
  args.insert(args.begin(), ZELK_RTU_SIM_PROGRAM);
  plat::Handle p = plat::startProcess(args);
  if (p == plat::kInvalidHandle) return -1;
  int status = -1;
  // A safety net only: these runs end by themselves at once.
  plat::waitForProcess(p, 20000, &status);
  return status;
}

// The cases separate the stages at which a run can end: a bad line is a usage error, a good line
// with an absent configuration file is a configuration error, and a good line with an absent
// serial device is a front end error.
TEST(ProgramRun, ExitStatusTellsWhatHappened) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {{"--help"}, kExitDone},
           {{"--version"}, kExitDone},
           {{"--help-config"}, kExitDone},
           {{"--station", "0", "--pty"}, kExitUsage},
           {{}, kExitUsage},
           {{"--bogus", "--pty"}, kExitUsage},
           {{"--pty", "--config", "/nonexistent/rtu.conf"}, kExitConfig},
           {{"--serial", "/nonexistent/port"}, kExitFrontEnd},
       }) {
    EXPECT_EQ(runProgram(c.args), c.status) << (c.args.empty() ? "(empty)" : c.args.front());
  }
  // The numbers themselves are what scripts see.
  EXPECT_EQ(kExitUsage, 1);
  // The table above compares names only and would still pass if the constants were renumbered;
  // these checks fix the values.
  EXPECT_EQ(kExitConfig, 2);
  EXPECT_EQ(kExitFrontEnd, 3);
}

}  // namespace
}  // namespace rtusim
