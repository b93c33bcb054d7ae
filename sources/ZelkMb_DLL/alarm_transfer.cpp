// The alarm upload: the RTU's alerts read through the RTU library and written to the alarm file.
#include "alarm_transfer.h"

#include <string>

#include "messages.h"
#include "orvan.h"
#include "process_state.h"
#include "transfer_start.h"
#include "upload_file.h"
#include "upload_lines.h"

namespace zelkmb {
namespace {

// Fetches the alerts from the RTU library and writes them as one text file. The path is checked
// before the channel is touched, and StartTransfer must come before the read because it lends the
// library the channel functions. Failures from the path, the read or the write leave through
// Failed, with beep and message.
constexpr char kAlarmFileName[] = "Zelk_Alarm.txt";
constexpr std::int32_t kEveryAlert = -1000;

std::int32_t Failed() {
  FailureBeep();
  ShowMessage(Message::kAlarmUpload);
  return 0;
}

std::string AlarmText(const AlertRecord* alerts, std::int32_t count) {
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) text += AlertLine(alerts[i]);
  return text;
}

}  // namespace

std::int32_t TransferAlarme(std::int32_t channel, std::int32_t station) {
  plat::TurnstileTurn turn(TransferTurnstile());
  if (!turn.held()) return Failed();
  const std::string directory = OutputPath();
  std::string path;
  if (!UploadPath(directory, kAlarmFileName, &path)) return Failed();

  StartTransfer(channel, Message::kAlarmSet);
  AlertRecord* alerts = nullptr;
  std::int32_t count = 0;
  if (OrvanReadMultipleAlerts(static_cast<ComHandle>(channel), 0,
                              static_cast<std::uint8_t>(station), kEveryAlert, kEveryAlert, &alerts,
                              &count, 0) != 1) {
    OrvanFree(alerts);
    return Failed();
  }
  const std::string text = alerts != nullptr ? AlarmText(alerts, count) : std::string();
  OrvanFree(alerts);
  if (!WriteUploadFile(directory, path, text)) return Failed();
  return 1;
}

}  // namespace zelkmb
