// A transfer run the way an outside caller of the SCADA host runs one: the driver's transfer
// export (history or alarm upload, or the alarm acknowledgement) called on a channel the host
// has opened, while the host goes on serving the driver. The call blocks its thread for the whole
// transfer; in real time the program runs it on a thread of its own while its scans go on, and in
// deterministic mode the driver's and the libraries' sleeps move virtual time and run the host's
// events (see host.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iohost/host.h"
#include "iohost/scan.h"

namespace iohost {

enum class TransferKind { kHistory, kAlarms, kAcknowledge };

struct TransferConfig {
  TransferKind kind = TransferKind::kHistory;
  int table = 1;    // history: 1 every table, 2 analog chronology and sampling, 3 sampling
  int station = 1;  // the RTU's Modbus slave address
  int pauseMs = 300;
  // Written into the host's ini as [CTEDIT] BIN before the transfer when set.
  bool setBinDirectory = false;
  std::string binDirectory;
};

// Exit statuses of a transfer (after those of runstatus in scan.h).
namespace runstatus {
constexpr int kTransferFailed = 6;  // a message box during the transfer, or no file written
}  // namespace runstatus

struct TransferOutcome {
  int status = 0;                     // runstatus: 0, kNoDriver (no export), kTransferFailed
  std::int32_t result = 0;            // what the export returned (1 always)
  std::string path;                   // the file the upload writes (empty for the acknowledgement)
  bool fileWritten = false;           // the file exists after the upload
  std::size_t lines = 0;              // its lines (CR LF ended)
  std::vector<std::string> messages;  // message boxes shown during the transfer
  std::string error;                  // why the export was not called
};

// The file an upload writes, as the transfer bridge names it: the directory, the platform's
// separator and the file name (the root when the directory is empty).
std::string transferFilePath(const TransferConfig& config, const std::string& binDirectory);

class TransferRunner {
 public:
  TransferRunner(Host& host, TransferConfig config) : host_(host), config_(std::move(config)) {}
  // Calls the export on the channel on this thread and judges the outcome: the export returns 1
  // in every case, so a message box shown meanwhile or a missing file means failure.
  TransferOutcome run(int channel);

 private:
  Host& host_;
  TransferConfig config_;
};

// One line for people: "history table 1: /dir/Zelk_ChrDG.txt, 15 lines" and the like.
std::string describe(const TransferConfig& config, const TransferOutcome& outcome);

}  // namespace iohost
