// The alarm upload and the acknowledgement against the recording stand-in of the RTU library,
// and the three transfers when the library refuses the lent channel.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acknowledgement.h"
#include "alarm_transfer.h"
#include "bridge_fixture.h"
#include "history_transfer.h"
#include "process_state.h"

namespace zelkmb_test {
namespace {

using AlarmTransfer = BridgeTest;
using Acknowledgement = BridgeTest;
using RefusedChannel = BridgeTest;

// Each line holds the number padded to five places, the second value as two uppercase hex digits
// (10 becomes 0A, 0x12 becomes 12), the two flags, and the text followed by a space and CR LF.
TEST_F(AlarmTransfer, AsksForEveryAlertAndWritesOneLineEach) {
  fake_orvan::script().alerts = {Alert(3, 10, 1, 0, "ALARM"),
                                 Alert(4, 0x12, 0, 1, "PUMP1   ..01/03/24 10:11:13 Stopped")};
  ASSERT_EQ(zelkmb::TransferAlarme(5, 9), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")),
            "    3 | 0A | 1 | 0 | ALARM \r\n"
            "    4 | 12 | 0 | 1 | PUMP1   ..01/03/24 10:11:13 Stopped \r\n");
  // The order matters: the channel is lent to the library before the read, and the alerts are
  // given back with OrvanFree afterwards.
  EXPECT_EQ(fake_orvan::log().calls,
            (std::vector<std::string>{"OrvanSetAlternateCommAPISet", "OrvanReadMultipleAlerts",
                                      "OrvanFree"}));
  ASSERT_EQ(fake_orvan::log().alertReads.size(), 1u);
  const fake_orvan::AlertsCall& a = fake_orvan::log().alertReads[0];
  // The channel number itself serves as the library's handle, so channel 5 and station 9 arrive
  // unchanged.
  EXPECT_EQ(a.handle, 5u);
  EXPECT_EQ(a.deviceType, 0);
  EXPECT_EQ(a.station, 9);
  EXPECT_EQ(a.first, -1000);
  EXPECT_EQ(a.last, -1000);
  EXPECT_EQ(a.checkCarrier, 0);
  EXPECT_EQ(zelkmb::CurrentDevice(), 5);
  EXPECT_TRUE(ui_.events().empty());
}

// The text field may be filled completely, leaving no room for a terminator. Printing must stop at
// the field's size, here 80 characters, or it would run past the end of the array.
TEST_F(AlarmTransfer, TextWithoutTerminatorIsPrintedUpToTheEndOfItsField) {
  AlertRecord a = Alert(1, 2, 0, 0, "");
  std::memset(a.text, 'X', sizeof a.text);
  fake_orvan::script().alerts = {a};  // the last record of the array: nothing follows it
  ASSERT_EQ(zelkmb::TransferAlarme(0, 1), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")),
            "    1 | 02 | 0 | 0 | " + std::string(80, 'X') + " \r\n");
}

// A failed read must not cost the user the previous upload, so the old file has to survive byte
// for byte.
TEST_F(AlarmTransfer, FailedReadBeepsShowsMessage25AndLeavesTheOldFile) {
  WriteFile(dir_->file("Zelk_Alarm.txt"), "    7 | 00 | 0 | 0 | before \r\n");
  fake_orvan::script().alertsResult = 0;
  EXPECT_EQ(zelkmb::TransferAlarme(0, 1), 0);
  ExpectFailureSignal(ui_, "Data UpLoading Impossible. (#25) ");
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")), "    7 | 00 | 0 | 0 | before \r\n");
  // The old file is also the only one in the directory, so a failed upload leaves no partial or
  // temporary file behind.
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_Alarm.txt"});
}

// Acknowledging is a single write of one value, 0x81, to the given station. Unlike the alarm
// upload it creates no file and has no alerts to free, so only two library calls are expected.
TEST_F(Acknowledgement, WritesRegister0x5618With0x0081) {
  ASSERT_EQ(zelkmb::AcqSlaveAlarmes(8, 21), 1);
  EXPECT_EQ(fake_orvan::log().calls,
            (std::vector<std::string>{"OrvanSetAlternateCommAPISet", "OrvanWriteAbsolute"}));
  ASSERT_EQ(fake_orvan::log().writes.size(), 1u);
  const fake_orvan::WriteCall& w = fake_orvan::log().writes[0];
  EXPECT_EQ(w.handle, 8u);
  EXPECT_EQ(w.station, 21u);
  EXPECT_EQ(w.kind, 1);
  EXPECT_EQ(w.address, 0x5618u);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(w.values, std::vector<std::int32_t>{0x81});
  EXPECT_EQ(w.checkCarrier, 0);
  EXPECT_EQ(zelkmb::CurrentDevice(), 8);
  EXPECT_TRUE(ui_.events().empty());
  EXPECT_TRUE(DirectoryNames(dir_->path()).empty());
}

TEST_F(Acknowledgement, RefusedWriteShowsMessage27WithoutBeep) {
  fake_orvan::script().writeResult = 0;
  EXPECT_EQ(zelkmb::AcqSlaveAlarmes(0, 1), 0);
  const std::vector<UiEvent> events = ui_.events();
  // A beep would be recorded as an event of its own, so a single event means that the message box
  // came alone, unlike after a failed alarm read.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "Can Not Ack.Alarms.(#27)");
  EXPECT_EQ(events[0].caption, "Zelk Driver");
  EXPECT_EQ(events[0].style, plat::kMbOk | plat::kMbIconExclamation);
}

// Refusing the channel produces a message but does not end the transfer. The service call still
// follows, and its success makes the result 1 despite the message shown.
TEST_F(RefusedChannel, EachTransferShowsItsMessageAndStillAsksTheLibrary) {
  struct Case {
    const char* message;
    std::function<std::int32_t()> transfer;
    const char* service;
  };
  // The texts are compared whole, spaces included: the first ends with a space, and the third has
  // none before its bracket.
  const Case cases[] = {
      {" ZELK Tranfert Error. (#22) ", [] { return zelkmb::TransferData(1, 1, 1); },
       "OrvanDownloadDB"},
      {" ZELK Tranfert Error. (#24)", [] { return zelkmb::TransferAlarme(1, 1); },
       "OrvanReadMultipleAlerts"},
      {" ZELK Tranfert Error.(#26)", [] { return zelkmb::AcqSlaveAlarmes(1, 1); },
       "OrvanWriteAbsolute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The log must start empty for each case, because the service is looked up by position: entry
    // 0 is the lending of the channel and entry 1 the service call.
    fake_orvan::reset();
    fake_orvan::script().setResult = 0;
    UiRecorder ui;
    plat::setUiSink(&ui);
    EXPECT_EQ(c.transfer(), 1) << "the library's own call decides";
    // The sink holds a pointer to the local recorder, so the fixture's own is put back before ui
    // goes out of scope at the end of the pass.
    plat::setUiSink(&ui_);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{c.message});
    ASSERT_GE(fake_orvan::log().calls.size(), 2u);
    EXPECT_EQ(fake_orvan::log().calls[1], c.service);
  }
}

}  // namespace
}  // namespace zelkmb_test
