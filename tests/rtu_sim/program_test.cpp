// The zelk-rtu-sim command line: every option documented, bad lines refused with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback.h"
#include "platform/process.h"
#include "rtu_sim/options.h"

namespace rtusim {
namespace {

bool parse(std::vector<const char*> args, Options* o, std::string* error) {
  args.insert(args.begin(), "zelk-rtu-sim");
  return parseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ProgramOptions, HelpNamesEveryOption) {
  const std::string text = usage();
  for (const char* option :
       {"--pty",         "--serial",         "--tcp",          "--baud",       "--parity",
        "--data-bits",   "--stop-bits",      "--require-baud", "--station",    "--register",
        "--bit",         "--no-any-station", "--fault",        "--log-frames", "--help",
        "127.0.0.1:502", "silence",          "truncate",       "badcrc",       "noise",
        "delay",         "exception",        "carrier",        "close",        "corrupt",
        "Exit status"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST(ProgramOptions, ParsesAWholeLine) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse({"--pty", "--tcp", "127.0.0.9:1502", "--station", "3", "--station", "4",
                     "--register", "3:100=0x1234", "--bit", "4:7=1", "--fault", "silence*2",
                     "--fault", "exception:0x84*all", "--require-baud", "19200", "--log-frames"},
                    &o, &error))
      << error;
  EXPECT_TRUE(o.pty);
  EXPECT_EQ(o.tcpAddress, "127.0.0.9");
  EXPECT_EQ(o.tcpPort, 1502);
  EXPECT_EQ(o.stations, (std::vector<std::uint8_t>{3, 4}));
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].times, 2);
  EXPECT_EQ(o.faults[1].times, -1);
  EXPECT_EQ(o.faults[1].fault.value, 0x84u);
  RtuModel model;
  configureModel(o, model);
  EXPECT_EQ(model.station(3)->registers[100], 0x1234);
  EXPECT_EQ(model.station(4)->bits[7], 1);
  EXPECT_FALSE(model.lineAccepted(9600, -1));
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
        Case{"127.0.0.9:1504", "127.0.0.9", 1504}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--tcp", c.text}, &o, &error)) << c.text << ": " << error;
    EXPECT_EQ(o.tcpAddress, c.address) << c.text;
    EXPECT_EQ(o.tcpPort, c.port) << c.text;
  }
}

TEST(ProgramOptions, RefusesBadLines) {
  const std::vector<std::vector<const char*>> lines = {
      {},
      {"--pty", "--bogus"},
      {"--pty", "--station", "0"},
      {"--pty", "--station", "256"},
      {"--pty", "--parity", "X"},
      {"--pty", "--register", "1:70000=1"},
      {"--pty", "--bit", "1:1=2"},
      {"--pty", "--fault", "loud"},
      {"--pty", "--fault", "silence*0"},
      {"--tcp", "127.0.0.1:99999"},
      {"--tcp", "99999"},
      {"--serial"},
  };
  for (const auto& line : lines) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse(line, &o, &error)) << (line.empty() ? "(empty)" : line.back());
    EXPECT_FALSE(error.empty());
  }
}

int runProgram(std::vector<std::string> args) {
  args.insert(args.begin(), ZELK_RTU_SIM_PROGRAM);
  plat::Handle p = plat::startProcess(args);
  if (p == plat::kInvalidHandle) return -1;
  int status = -1;
  // A safety net only: these runs end by themselves at once.
  plat::waitForProcess(p, 20000, &status);
  return status;
}

TEST(ProgramRun, ExitStatusTellsWhatHappened) {
  EXPECT_EQ(runProgram({"--help"}), 0);
  EXPECT_EQ(runProgram({"--station", "0", "--pty"}), 2);
  EXPECT_EQ(runProgram({}), 2);
  EXPECT_EQ(runProgram({"--serial", "/nonexistent/port"}), 1);
}

}  // namespace
}  // namespace rtusim
