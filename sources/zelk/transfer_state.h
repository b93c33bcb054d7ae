// The process-wide values of the channel bridge and the transfer commands, owned here: the pause
// after each bridge write, the count of bridge reads, the progress flags, the progress library
// and its function, the host's BIN directory, and the turn of the transfer that runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/dynlib.h"
#include "platform/sync.h"
#include "zelk/transfer.h"

namespace zelk {

constexpr std::int32_t kInitialWritePause = 2000;
constexpr std::int32_t kLeastWritePause = 300;
constexpr std::size_t kBinDirectoryMax = 79;

struct TransferState {
  std::atomic<std::int32_t> writePause{kInitialWritePause};   // WritePause
  std::atomic<std::int32_t> readCallCount{0};                 // ReadCallCount
  std::atomic<std::int32_t> progressActive{0};                // ProgressActive
  std::atomic<std::int32_t> progressMode{0};                  // ProgressMode
  std::atomic<zelkbg::ProgressFn> progressFunction{nullptr};  // the ProgressFunction
  std::atomic<plat::Module> progressLibrary{nullptr};         // the ZELKBG module
};

TransferState& transferState();

// BinDirectory: the BIN text of the last transfer (at most kBinDirectoryMax characters).
std::string binDirectory();
// Stores the text; false (and BinDirectory emptied) when it is longer than kBinDirectoryMax.
bool setBinDirectory(const char* text);

// Transfers run one at a time in the process: each transfer command holds a turn of this from
// before it sets WritePause to after it clears TransferActive, so TransferActive, WritePause,
// ProgressMode, ProgressActive, ReadCallCount, the progress calls and BinDirectory belong to the
// transfer that runs. A second transfer waits for its turn.
plat::Turnstile& transferTurnstile();

// Back to the values of a freshly loaded library (tests). A loaded ZELKBG stays loaded.
void resetTransferStateForTesting();

}  // namespace zelk
