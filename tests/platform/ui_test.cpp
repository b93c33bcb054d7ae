// The UI sink: a test records message boxes, beeps and debugger output.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include "platform/testing/recording_ui_sink.h"

namespace {

// Checks that the seam's message boxes, beeps and debug output go to the sink installed with
// setUiSink. The sink is installed by pointer, so TearDown takes it out before the fixture's
// member is destroyed.
class UiSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::setUiSink(&sink); }
  void TearDown() override { plat::setUiSink(nullptr); }
  plat::RecordingUiSink sink;
};

TEST_F(UiSinkTest, RecordsEveryCallInOrder) {
  // The preset answer comes back as the box's result, even though an OK-only box has no No button.
  sink.answer = plat::kIdNo;
  EXPECT_EQ(plat::messageBox("Transfer failed", "Zelk Driver", plat::kMbOk | plat::kMbIconHand),
            plat::kIdNo);
  plat::messageBox("second", "Error", plat::kMbYesNo);
  plat::beep(440, 100);
  plat::beep(880, 50);
  plat::debugOutput("line one\n");
  plat::debugOutput("line two");
  auto boxes = sink.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Transfer failed");
  EXPECT_EQ(boxes[0].caption, "Zelk Driver");
  EXPECT_EQ(boxes[0].style, plat::kMbOk | plat::kMbIconHand);
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(sink.beeps(), 2);
  EXPECT_EQ(sink.debugLines(), (std::vector<std::string>{"line one\n", "line two"}));
}

TEST_F(UiSinkTest, ClearForgetsAndRemovalStopsRecording) {
  plat::debugOutput("x");
  sink.clear();
  EXPECT_TRUE(sink.debugLines().empty());
  EXPECT_EQ(sink.beeps(), 0);
  plat::RecordingUiSink other;
  // Installing a second sink replaces the first: the next text lands in the new one, and the old
  // one stays empty after its clear().
  plat::setUiSink(&other);
  plat::debugOutput("to the other");
  EXPECT_TRUE(sink.debugLines().empty());
  EXPECT_EQ(other.debugLines().size(), 1u);
}

}  // namespace
