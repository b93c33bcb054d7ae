// The rig of the stand-in's whole-chain tests.
#include "host_rig.h"

namespace iohost_test {

// Builds the host options, loads the driver and prepares the one-unit scan that the whole-chain
// tests start from. The last two report failure as an assertion result, so a test can stop with
// the text.
iohost::HostOptions hostOptions(plat::VirtualClock* clock) {
  iohost::HostOptions options;
  if (clock != nullptr) {
    options.virtualClock = clock;
  } else {
    options.mode = iohost::Mode::kRealTime;
  }
  // With no file to read, no settings on the machine can alter a test.
  options.iniPath = "no-such-dir/none.ini";
  return options;
}

::testing::AssertionResult loadZelk(iohost::Host& host) {
  std::string error;
  if (!host.loadDriver("ZELK", &error)) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult unitScan(const std::string& port, const std::vector<std::string>& tags,
                                    iohost::ScanConfig* config) {
  *config = iohost::ScanConfig{};
  config->port = port;
  iohost::UnitConfig unit;
  unit.address = "1";
  for (const std::string& text : tags) {
    iohost::Tag tag;
    std::string error;
    if (!iohost::parseTag(text, &tag, &error)) {
      return ::testing::AssertionFailure() << text << ": " << error;
    }
    unit.tags.push_back(tag);
  }
  // Added only once every tag has parsed; after a bad tag the config holds the port but no unit.
  config->units.push_back(unit);
  return ::testing::AssertionSuccess();
}

}  // namespace iohost_test
