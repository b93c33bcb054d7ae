// The history upload: the RTU's tables read through the RTU library, merged and written out.
#include "history_transfer.h"

#include <string>

#include "messages.h"
#include "orvan.h"
#include "process_state.h"
#include "transfer_start.h"
#include "upload_file.h"
#include "upload_lines.h"

namespace zelkmb {
namespace {

// Turns a history kind into a file name, fetches the records in one library call, formats them as
// text and replaces the output file. The kind and the path length are checked before the channel
// is lent, so a bad value costs no exchange with the RTU.
const char* HistoryFileName(std::int32_t kind) {
  switch (kind) {
    case 1:
      return "Zelk_ChrDG.txt";
    case 2:
      return "Zelk_ChrAN.txt";
    case 3:
      return "Zelk_ChrSP.txt";
    default:
      return nullptr;
  }
}

std::int32_t Failed() {
  FailureBeep();
  ShowMessage(Message::kHistoryUpload);
  return 0;
}

// Lines are numbered from 0 in the order given, so three records get 0, 1 and 2; a count of 0
// gives empty text.
std::string HistoryText(const HistoryRecord* records, std::int32_t count) {
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) {
    text += HistoryLine(i, records[i], HistoryTimeText(records[i].time));
  }
  return text;
}

}  // namespace

std::int32_t TransferData(std::int32_t channel, std::int32_t station, std::int32_t kind) {
  const char* fileName = HistoryFileName(kind);
  if (fileName == nullptr) {
    ShowMessage(Message::kTransferKind);
    return 0;
  }
  plat::TurnstileTurn turn(TransferTurnstile());
  if (!turn.held()) return Failed();
  // Copied once under the turn, so path and directory still agree if the driver sets another
  // directory meanwhile.
  const std::string directory = OutputPath();
  std::string path;
  if (!UploadPath(directory, fileName, &path)) return Failed();

  StartTransfer(channel, Message::kHistorySet);
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  const ComHandle handle = static_cast<ComHandle>(channel);
  if (OrvanDownloadDB(handle, 0, static_cast<std::uint32_t>(station), 0, kind, 0,
                      ORVAN_DB_ALL_TABLES, 0, nullptr, &records, &count, 0) != 1) {
    OrvanFree(records);
    return Failed();
  }
  // A successful download without records still writes the file, empty, replacing the previous
  // history.
  const std::string text = records != nullptr ? HistoryText(records, count) : std::string();
  OrvanFree(records);
  if (!WriteUploadFile(directory, path, text)) return Failed();
  return 1;
}

}  // namespace zelkmb
