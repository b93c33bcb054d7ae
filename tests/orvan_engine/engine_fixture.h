// A freshly loaded library on the test clock, talking to the simulated RTUs over one of the three
// kinds of handle: a lent channel, a serial port (emulated in process) or Modbus/TCP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvan.h"
#include "platform/clock.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/virtual_clock.h"
#include "platform/ui.h"
#include "rtu_sim/emulated_port.h"
#include "rtu_sim/front_ends.h"
#include "rtu_sim/lent_channel.h"

namespace engine_test {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { kLent, kSerial, kTcp };
std::string KindName(const ::testing::TestParamInfo<Kind>& info);

// Loads the library's state afresh (own shared section, log file in a scratch directory, mode 1).
void ReloadLibrary();
std::string LogFile();
std::string ReadLog();
int CountInLog(const std::string& text);

// The loopback address of this test program's Modbus/TCP servers (127.0.0.N, port 502).
extern const char kTcpAddress[];

struct Reply {
  OrvanBool result;
  std::uint32_t error;
  std::uint32_t length;
  Bytes request;  // the caller's request buffer after the call
  Bytes answer;   // the first `length` bytes of the answer buffer (all 260 when length is 0)
};

class EngineTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Kind kind() const { return GetParam(); }
  bool tcp() const { return kind() == Kind::kTcp; }
  // Sends content (station, function, data) plus 2 spare bytes.
  Reply Call(const Bytes& content, bool checkCarrier = false);
  // Requests the model saw on the wire (all front ends).
  std::uint64_t Sent() { return model_.requestsSeen(); }
  // Tick counts at which the requests arrived.
  std::vector<std::uint32_t> ArrivalTicks();
  void Inject(const char* fault, int times = 1);

  plat::VirtualClock clock_;
  plat::RecordingUiSink ui_;
  rtusim::RtuModel model_;
  std::unique_ptr<rtusim::LentChannel> lent_;
  std::shared_ptr<rtusim::EmulatedPort> port_;
  std::unique_ptr<rtusim::TcpFrontEnd> server_;
  ComHandle handle_ = ORVAN_INVALID_HANDLE;

 private:
  std::mutex arrivalsMutex_;
  std::vector<std::uint32_t> arrivals_;
};

}  // namespace engine_test
