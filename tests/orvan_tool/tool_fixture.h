// The orvan tool run in process against simulated RTUs: a serial port emulated in process
// (--serial ZELKTOOLCOM1) and a Modbus/TCP server at 127.0.0.47 on a free port (--tcp), both on
// the same model, with the library freshly loaded and the virtual clock in force (time-outs pass
// at once). Local time is UTC.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "rtu_sim/emulated_port.h"
#include "rtu_sim/front_ends.h"

namespace tool_test {

extern const char kSerialPort[];

// A configured RTU at station 1: log-on answer, variables, a string, memory, two alerts, a
// digital chronology of 5 records, a list of choices and a loader.
extern const char kRtuConfig[];

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs "orvan ARGS..." with the error stream taken for a terminal or not.
  RunResult Run(const std::vector<std::string>& args, bool errIsTerminal = false);
  // The same with the connection options of the serial port or the TCP server in front.
  RunResult Serial(std::vector<std::string> args, bool errIsTerminal = false);
  RunResult Tcp(std::vector<std::string> args, bool errIsTerminal = false);
  void Inject(const char* fault, int times = 1);
  std::string TempPath(const std::string& name) const;

  plat::VirtualClock clock_;
  plat::RecordingUiSink ui_;
  rtusim::RtuModel model_;
  std::shared_ptr<rtusim::EmulatedPort> port_;
  std::unique_ptr<rtusim::TcpFrontEnd> server_;
  std::string tcp_;  // "127.0.0.47:PORT"
  std::string tempDir_;
};

// Lines of a text, without the line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tool_test
