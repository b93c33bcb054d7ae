// The bridge on its own: the RTU library replaced by the recording stand-in (fake_orvan.h), a
// channel table of the test's, the UI recorded, time virtual and the local time zone fixed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channel_api_binding.h"
#include "fake_orvan.h"
#include "platform/clock.h"
#include "platform/testing/virtual_clock.h"
#include "test_files.h"
#include "ui_recorder.h"

namespace zelkmb_test {

// The test's stand-ins for the driver's four channel functions (never called by the stand-in
// library; the set only carries them).
extern const zelkmb::ChannelFunctions kTestChannel;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A record / an alert as the library hands them out.
  static HistoryRecord Record(std::uint32_t time, std::uint32_t ident, std::int32_t value);
  static AlertRecord Alert(std::int32_t code, std::int32_t attribute, int bit7, int bit6,
                           const std::string& text);

  plat::VirtualClock clock_;
  UiRecorder ui_;
  std::unique_ptr<ScratchDirectory> dir_;
};

}  // namespace zelkmb_test
