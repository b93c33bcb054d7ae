// Running a transfer through the driver's export and judging what it left.
#include <fstream>
#include <iterator>

#include "iohost/report.h"
#include "iohost/transfer.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "zelk/transfer.h"

namespace iohost {
namespace {

using TransferDataFn = decltype(&ctZelkTransferData);
using AcqSlaveAlarmesFn = decltype(&ctZelkAcqSlaveAlarmes);

constexpr char kIniSection[] = "CTEDIT";
constexpr char kIniKey[] = "BIN";
// The kind goes to the export as its third argument; acknowledgement has no kind, since it uses an
// export of its own.
constexpr std::int32_t kHistoryKind = 1;
constexpr std::int32_t kAlarmKind = 2;

// The export by its ordinal on Windows, by its name elsewhere (libraries there have no ordinals).
void* transferExport(plat::Module module, const zelk::NamedExport& e) {
#ifdef _WIN32
  return plat::getProcAddressByOrdinal(module, e.ordinal);
#else
  return plat::getProcAddress(module, e.name);
#endif
}

// A history table outside 1 to 3 gives an empty name, so the path built from it ends at the
// separator.
const char* fileName(const TransferConfig& config) {
  if (config.kind == TransferKind::kAlarms) return "Zelk_Alarm.txt";
  switch (config.table) {
    case 1:
      return "Zelk_ChrDG.txt";
    case 2:
      return "Zelk_ChrAN.txt";
    case 3:
      return "Zelk_ChrSP.txt";
    default:
      return "";
  }
}

// The file's CR LF ended lines; false when it cannot be read.
bool countLines(const std::string& path, std::size_t* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Binary mode matters here: text mode on Windows would turn CR LF into LF, and the search below
  // would find nothing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t n = 0;
  // Steps over both bytes of the pair just found. Text after the last CR LF is not counted:
  // "a\r\nb" gives 1.
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2))
    ++n;
  *lines = n;
  return true;
}

}  // namespace

std::string transferFilePath(const TransferConfig& config, const std::string& binDirectory) {
  if (config.kind == TransferKind::kAcknowledge) return std::string();
  return binDirectory + plat::pathSeparator() + fileName(config);
}

TransferOutcome TransferRunner::run(int channel) {
  TransferOutcome outcome;
  plat::Module module = host_.driverModule();
  const bool acknowledge = config_.kind == TransferKind::kAcknowledge;
  // Entry 1 of the table is the acknowledgement, entry 0 the transfer; the casts below rely on the
  // same choice. A missing module and a missing export both end as kNoDriver.
  void* entry = module == nullptr
                    ? nullptr
                    : transferExport(module, zelk::kTransferExports[acknowledge ? 1 : 0]);
  if (entry == nullptr) {
    outcome.status = runstatus::kNoDriver;
    outcome.error = std::string("the driver library has no '") +
                    zelk::kTransferExports[acknowledge ? 1 : 0].name + "' export";
    return outcome;
  }
  // Must come before the path is built, which reads the directory back from the ini. Without
  // setBinDirectory, the directory already set there applies.
  if (config_.setBinDirectory) host_.ini().set(kIniSection, kIniKey, config_.binDirectory);
  outcome.path = transferFilePath(config_, host_.ini().text(kIniSection, kIniKey, ""));
  // The host's list may hold boxes from earlier calls. With 2 before and 3 after, only the box at
  // index 2 belongs to this transfer.
  const std::size_t boxesBefore = host_.messageBoxes().size();
  if (acknowledge) {
    outcome.result = reinterpret_cast<AcqSlaveAlarmesFn>(entry)(channel, config_.station);
  } else {
    const bool history = config_.kind == TransferKind::kHistory;
    // Alarms have no table number, so 0 is passed for them whatever the configuration says.
    outcome.result = reinterpret_cast<TransferDataFn>(entry)(
        channel, config_.station, history ? kHistoryKind : kAlarmKind, history ? config_.table : 0,
        config_.pauseMs);
  }
  const std::vector<plat::RecordingUiSink::Box> boxes = host_.messageBoxes();
  for (std::size_t i = boxesBefore; i < boxes.size(); ++i)
    outcome.messages.push_back(boxes[i].text);
  if (!acknowledge) outcome.fileWritten = countLines(outcome.path, &outcome.lines);
  // The export's return value is kept in the outcome but does not decide the status: any message
  // box fails the run, and so does an unreadable file unless this is an acknowledgement.
  const bool failed = !outcome.messages.empty() || (!acknowledge && !outcome.fileWritten);
  outcome.status = failed ? runstatus::kTransferFailed : 0;
  return outcome;
}

std::string describe(const TransferConfig& config, const TransferOutcome& outcome) {
  std::string what = config.kind == TransferKind::kHistory
                         ? "history table " + std::to_string(config.table)
                     : config.kind == TransferKind::kAlarms ? std::string("alarms")
                                                            : std::string("acknowledgement");
  std::string text = what + " station " + std::to_string(config.station) + ": ";
  // Set by run() only when no export was found, so there is no path or message to describe.
  if (!outcome.error.empty()) return text + outcome.error;
  if (config.kind == TransferKind::kAcknowledge) {
    text += outcome.status == 0 ? "done" : "failed";
  } else if (outcome.status == 0) {
    text += outcome.path + ", " + std::to_string(outcome.lines) + " lines";
  } else {
    // A file can be readable although the run failed, when the driver showed a message.
    text += "failed, " + outcome.path + (outcome.fileWritten ? " left as it was" : " not written");
  }
  for (const std::string& m : outcome.messages) text += "\n  message: " + boxTextLine(m);
  return text;
}

}  // namespace iohost
