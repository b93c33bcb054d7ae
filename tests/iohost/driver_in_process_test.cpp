// A driver linked into the process (its logic library) attached to the host: the message boxes
// it shows reach the host's capture, which needs the host and the driver to share one platform
// instance.
#include <gtest/gtest.h>

#include "driver_entry.h"
#include "fixture.h"

namespace {

using InProcessDriver = iohost_test::HostFixture;

TEST_F(InProcessDriver, MessageBoxesAreCaptured) {
  std::string error;
  ASSERT_TRUE(host->attachDriver(zelk::driverEntry, &error)) << error;
  iohost::ChannelOpen open = host->openChannel("NOSUCHPORT99");
  EXPECT_EQ(open.channel, -1);
  EXPECT_EQ(open.error, iohost::portcode::kNotFound);
  auto boxes = host->messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Error 0x2 on opening 'NOSUCHPORT99' for protocol 'ZELK'");
}

}  // namespace
