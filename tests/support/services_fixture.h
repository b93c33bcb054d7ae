// A freshly loaded library on the virtual clock, talking to the simulated RTUs over a lent
// channel (in process), an emulated serial port or Modbus/TCP, with the requests the RTUs received
// kept for exact-byte checks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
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

namespace services_test {

using Bytes = std::vector<std::uint8_t>;

// kSerial: a serial port emulated in process; kPty: the simulator's pty front end (skipped where
// there are no ptys).
enum class Kind { kLent, kSerial, kPty, kTcp };
std::string KindName(const ::testing::TestParamInfo<Kind>& info);

// The loopback address of this test program's Modbus/TCP servers (127.0.0.N, port 502).
extern const char kTcpAddress[];

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The handle kind of the test; a parameterised fixture overrides it.
  virtual Kind kind() const { return Kind::kLent; }

  // Applies a simulator configuration text (see docs/rtu-sim-config.md); fails the test when the
  // text is refused.
  void Configure(const std::string& text);
  // The requests the RTUs received since the last call, as station, function and data (no check
  // bytes, no Modbus/TCP header), oldest first.
  std::vector<Bytes> TakeRequests();
  // The last-error value after a call.
  static std::uint32_t LastError();
  static void ClearLastError();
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
  std::mutex requestsMutex_;
  std::vector<Bytes> requests_;
};

// The same tests over each kind of handle: TEST_P on a fixture derived from this one, with
// INSTANTIATE_TEST_SUITE_P(..., ::testing::Values(Kind::kSerial, Kind::kTcp), KindName).
class ServicesTestOn : public ServicesTest, public ::testing::WithParamInterface<Kind> {
 protected:
  Kind kind() const override { return GetParam(); }
};

}  // namespace services_test
