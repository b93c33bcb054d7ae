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

#include "rtu_rig.h"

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

class ToolTest : public orvan_test::RtuRig {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs "orvan ARGS..." with the error stream taken for a terminal or not.
  RunResult Run(const std::vector<std::string>& args, bool errIsTerminal = false);
  // The same with the connection options of the serial port or the TCP server in front.
  RunResult Serial(std::vector<std::string> args, bool errIsTerminal = false);
  RunResult Tcp(std::vector<std::string> args, bool errIsTerminal = false);
  std::string TempPath(const std::string& name) const;

  std::string tcp_;  // "127.0.0.47:PORT"
  std::string tempDir_;
};

// Lines of a text, without the line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tool_test
