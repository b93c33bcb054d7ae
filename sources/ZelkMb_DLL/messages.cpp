// The bridge's numbered message boxes and its failure beep.
#include "messages.h"

#include "platform/ui.h"

namespace zelkmb {

// Gives each message its fixed text and shows it through the platform's message box, with the beep
// as a separate call. The number in each text equals the enum value, as in (#23) for
// kHistoryUpload, so the two must change together.
const char* MessageText(Message message) {
  switch (message) {
    case Message::kTransferKind:
      return "Data Transfert Type Error. (#21) : Invalid Parameter";
    case Message::kHistorySet:
      return " ZELK Tranfert Error. (#22) ";
    case Message::kHistoryUpload:
      return "Data UpLoading Impossible. (#23) ";
    case Message::kAlarmSet:
      return " ZELK Tranfert Error. (#24)";
    case Message::kAlarmUpload:
      return "Data UpLoading Impossible. (#25) ";
    case Message::kAckSet:
      return " ZELK Tranfert Error.(#26)";
    case Message::kAck:
      return "Can Not Ack.Alarms.(#27)";
  }
  // The switch has no default, so a compiler can warn about a message without a text. A value
  // outside the enum ends here.
  return "";
}

void ShowMessage(Message message) {
  plat::messageBox(MessageText(message), kCaption, plat::kMbOk | plat::kMbIconExclamation);
}

void FailureBeep() {
  plat::beep(kBeepFrequency, kBeepDuration);
}

}  // namespace zelkmb
