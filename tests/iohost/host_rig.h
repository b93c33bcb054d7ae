// The rig of the stand-in's whole-chain tests: a host on virtual time or in real time, the driver
// under test loaded into it, and the scan of one unit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/scan.h"
#include "platform/testing/virtual_clock.h"
#include "test_support.h"

namespace iohost_test {

// The options of a host on `clock`, or in real time without one; its INI file does not exist.
iohost::HostOptions hostOptions(plat::VirtualClock* clock = nullptr);

// A host on virtual time, with the CTRegion table bound first as the driver binds it; apiLoaded
// says whether it could be.
struct VirtualTimeHost {
  zelk::ctregion::Api api{};
  bool apiLoaded = loadRegionApi(&api);
  plat::VirtualClock clock;
  iohost::Host host{hostOptions(&clock)};
};

// Loads the driver under test into `host`; a failure carries the host's error text.
::testing::AssertionResult loadZelk(iohost::Host& host);

// Sets `config` to scan unit "1" on `port` for `tags` ("400001:int", ...); fails on a tag that
// does not parse.
::testing::AssertionResult unitScan(const std::string& port, const std::vector<std::string>& tags,
                                    iohost::ScanConfig* config);

}  // namespace iohost_test
