// The bridge with the RTU library's own code in this program, talking to the simulated RTU.
// A channel table of the test stands in for the driver's four channel functions: like the
// driver's, its reads and writes ask ZelkMb_IODevNb for the channel, and it relays them to the
// simulator's in-process lent channel. Time is virtual and the local time zone fixed (EST5).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "received_requests.h"
#include "rtu_sim/lent_channel.h"
#include "rtu_sim/model.h"
#include "test_files.h"
#include "ui_recorder.h"

namespace zelkmb_test {

using Bytes = std::vector<std::uint8_t>;

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Applies a simulator configuration text; fails the test when it is refused.
  void Configure(const std::string& text);
  // Request frames the RTU received since the last call, whole (check bytes included).
  std::vector<Bytes> TakeRequests();

  // What the stand-in channel saw: the channel ZelkMb_IODevNb named at each read and write, the
  // handles of the purges.
  std::vector<std::int32_t> ChannelsAsked();
  std::vector<std::uint32_t> PurgeHandles();
  int RelayCalls();

  plat::VirtualClock clock_;
  UiRecorder ui_;
  rtusim::RtuModel model_;
  std::unique_ptr<rtusim::LentChannel> lent_;
  std::unique_ptr<ScratchDirectory> dir_;

 private:
  test_support::ReceivedRequests requests_;
};

}  // namespace zelkmb_test
