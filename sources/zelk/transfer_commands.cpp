// The transfer commands.
#include "transfer_commands.h"

#include "channel_table.h"
#include "ctregion_binding.h"
#include "driver_state.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "progress_display.h"
#include "transfer_state.h"
#include "zelkmb_binding.h"

namespace zelk {

namespace {

constexpr char kIniSection[] = "CTEDIT";
constexpr char kIniKey[] = "BIN";
constexpr char kBinTooLong[] =
    "The BIN directory is longer than 79 characters: nothing was transferred\n";

int channelNumber(std::int32_t channel) {
  return channel >= 0 && channel < kChannelCount ? channel : -1;
}

// Sets TransferActive, then waits for a step of the channel's exchange that may be running on
// another thread: once it has left, the port is the transfer's.
void holdChannels(std::int32_t channel) {
  setTransferActive(true);
  plat::CriticalSectionLock guard(channelLock(channelNumber(channel)));
}

// Discards the channel's port buffers (an open channel only), then lets every held channel go
// on: the purge comes first so that the answer to a frame a channel sends again on resuming is
// not discarded. Then the next transfer may start, and this one makes its pause.
void releaseChannels(std::int32_t channel, plat::TurnstileTurn& turn) {
  {
    plat::CriticalSectionLock guard(channelLock(channelNumber(channel)));
    if (PortState* ps = channelAt(channelNumber(channel))) ctRegion().portPurge(ps->portHandle);
  }
  setTransferActive(false);
  turn.leave();
  plat::sleepMs(kPauseAfterTransfer);
}

// BinDirectory from the host's ini; false (with a message) when the text is too long.
bool readBinDirectory() {
  const char* text = ctRegion().iniText(kIniSection, kIniKey, "");
  if (setBinDirectory(text)) return true;
  plat::messageBox(kBinTooLong, "Error", plat::kMbOk);
  return false;
}

}  // namespace

std::int32_t transferData(std::int32_t channel, std::int32_t station, std::int32_t kind,
                          std::int32_t table, std::int32_t pause) {
  // A transfer asked for from inside the running one (its progress call) is refused.
  plat::TurnstileTurn turn(transferTurnstile());
  if (!turn.held()) return 1;
  TransferState& s = transferState();
  s.writePause = pause;
  holdChannels(channel);
  loadProgressLibrary();
  if (kind == kHistoryTransfer || kind == kAlarmTransfer) {
    s.progressMode = 1;
    chooseProgressFunction(kind);
  }
  if (progressShown()) {
    s.progressActive = 1;
    showProgress(0, 1);
  }
  if (readBinDirectory()) {
    const std::string directory = binDirectory();
    zelkMb().path(directory.c_str());
    if (kind == kHistoryTransfer) {
      zelkMb().transferData(channel, station, table);
    } else if (kind == kAlarmTransfer) {
      zelkMb().transferAlarme(channel, station);
    }
  }
  s.readCallCount = 0;
  s.progressActive = 0;
  s.progressMode = 0;
  showProgress(0, 0);
  releaseChannels(channel, turn);
  return 1;
}

std::int32_t acknowledgeAlarms(std::int32_t channel, std::int32_t station) {
  plat::TurnstileTurn turn(transferTurnstile());
  if (!turn.held()) return 1;
  transferState().progressMode = 0;
  holdChannels(channel);
  zelkMb().acqSlaveAlarmes(channel, station);
  releaseChannels(channel, turn);
  return 1;
}

}  // namespace zelk
