// The command-line tool rig: the tool run against the simulator.
#include "tool_fixture.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "rtu_sim/config_file.h"
#include "tool.h"

namespace tool_test {
// Runs the tool inside the test process and captures its status and both streams. SetUp loads the
// library, fills one model from kRtuConfig and puts a serial port and a TCP server in front of it.
// Serial and Tcp prepend the options of their channel and pass the rest to Run.
const char kSerialPort[] = "ZELKTOOLCOM1";

// The tests repeat these values, so a change here needs one there. The chronology's five records
// run from 08:00:00 to 08:02:00 at addresses 0x100 to 0x104.
const char kRtuConfig[] = R"(
[logon 1]
model = "ZELK-SIM"
os_version = 5300
text_a = "SITE NORTH"
time = 1700000000

[variables 1]
word 0x5610 = 3 200
type 40 3 = 0x12345678
string 0x6000 = "Pump 3"

[memory 1]
bank 0 0x3000 = 48 65 6C 6C 6F 00 01 FF

[alerts 1]
newest = 0
alert = format=0 status=0x81 text="PUMP1   ..01/02/24 10:11:12 Started"
alert = format=1 status=0x40 attribute=0x12 text="PUMP1   ..01/02/24 10:11:13 Stopped, too hot"

[chronology 1]
table = digital
bottom = 0x1000
top = 0x1104
records = count=5 start_date="2024-03-01 08:00:00" period=30 address=0x100 address_step=1 value_step=1

[list 1]
number = 12
item_length = 6
items = OFF ON AUTO "MAN 1"

[loader 1]
status = 10 20 30 40 50 60 70
)";

void ToolTest::SetUp() {
  plat::setTimeZone("UTC0");
  StartLibrary();
  model_.addStation(1);
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(kRtuConfig, model_, &error)) << error;
  InstallSerialPort(kSerialPort);
  StartTcpServer("127.0.0.47", 0);
  // A failed ASSERT inside a helper leaves only that helper, so SetUp has to stop by itself before
  // it asks the server for its port.
  if (HasFatalFailure()) return;
  tcp_ = "127.0.0.47:" + std::to_string(server_->port());
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvan-tool-tests-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  tempDir_ = dir.string();
}

void ToolTest::TearDown() {
  StopRig();
  std::error_code ignored;
  // The error_code form does not throw if a file cannot be removed.
  std::filesystem::remove_all(tempDir_, ignored);
}

RunResult ToolTest::Run(const std::vector<std::string>& args, bool errIsTerminal) {
  std::vector<const char*> argv = {"orvan"};
  // argv borrows the strings of args, which must stay unchanged until the tool returns.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  orvantool::Environment env;
  env.out = &out;
  env.err = &err;
  env.errIsTerminal = errIsTerminal;
  const int status = orvantool::Run(static_cast<int>(argv.size()), argv.data(), env);
  return RunResult{status, out.str(), err.str()};
}

RunResult ToolTest::Serial(std::vector<std::string> args, bool errIsTerminal) {
  args.insert(args.begin(), {"--serial", kSerialPort});
  return Run(args, errIsTerminal);
}

RunResult ToolTest::Tcp(std::vector<std::string> args, bool errIsTerminal) {
  args.insert(args.begin(), {"--tcp", tcp_});
  return Run(args, errIsTerminal);
}

std::string ToolTest::TempPath(const std::string& name) const {
  return (std::filesystem::path(tempDir_) / name).string();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line: "a\nb\n" gives two, which the row counts in the tests
  // rely on.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tool_test
