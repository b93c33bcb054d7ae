// A deterministic host with the CTRegion table bound as a driver sees it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host_rig.h"
#include "iohost/host.h"
#include "platform/testing/virtual_clock.h"

namespace iohost_test {

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadRegionApi(&api));
    options = hostOptions(&clock);
    host.reset(new iohost::Host(options));
  }
  void TearDown() override { host.reset(); }

  plat::VirtualClock clock;
  iohost::HostOptions options;
  std::unique_ptr<iohost::Host> host;
  zelk::ctregion::Api api{};
};

}  // namespace iohost_test
