// The rig of Orvan's tests against the simulated RTUs: a freshly loaded library on the virtual
// clock with its debugger output recorded, and the simulator behind a lent channel (in process),
// a serial port emulated in process, the simulator's pty front end or Modbus/TCP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "orvan.h"
#include "platform/clock.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "rtu_sim/emulated_port.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/lent_channel.h"
#include "rtu_sim/model.h"

namespace orvan_test {

// How a library handle reaches the simulator. kSerial: a serial port emulated in process; kPty:
// the simulator's pty front end (the test is skipped where there are no ptys).
enum class Kind { kLent, kSerial, kPty, kTcp };
// The name of a kind in the names of parameterised tests.
std::string KindName(const ::testing::TestParamInfo<Kind>& info);

// Where this test program's simulator answers: the name of its emulated serial port and the
// loopback address of its Modbus/TCP server (127.0.0.N).
struct RtuEndpoints {
  const char* serialPort;
  const char* tcpAddress;
};

class RtuRig : public ::testing::Test {
 protected:
  // Points the library at clock_ and ui_, and loads it afresh (see ReloadLibrary).
  void StartLibrary();
  // The simulator's front ends: an emulated serial port of that name; a Modbus/TCP server (port
  // 0 picks a free one), which must start; the pty front end, started (skips the test without
  // ptys).
  void InstallSerialPort(const char* name);
  void StartTcpServer(const char* address, std::uint16_t port);
  void StartPty();
  // Sets up the front end of `kind` and opens handle_ to it: the lent channel (0x42) as the
  // library's alternate set; the serial port or the pty at 9600 8N1 with a 1000 ms time-out; the
  // Modbus/TCP server on port 502.
  void OpenHandle(Kind kind, const RtuEndpoints& endpoints);
  // Closes handle_ unless it is the lent channel's (or invalid), withdraws the alternate set,
  // stops and removes the front ends, forgets the frame log and gives the clock and the sink
  // back.
  void StopRig();
  // Injects a simulator fault (see rtusim::parseFault) for `times` requests.
  void Inject(const char* fault, int times = 1);

  plat::VirtualClock clock_;
  plat::RecordingUiSink ui_;
  rtusim::RtuModel model_;
  std::unique_ptr<rtusim::LentChannel> lent_;
  std::shared_ptr<rtusim::EmulatedPort> port_;
  std::unique_ptr<rtusim::TcpFrontEnd> server_;
  std::unique_ptr<rtusim::LineFrontEnd> pty_;
  ComHandle handle_ = ORVAN_INVALID_HANDLE;

 private:
  Kind opened_ = Kind::kLent;
  std::string portName_;
};

}  // namespace orvan_test
