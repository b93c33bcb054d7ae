// The channel bridge. Each operation holds the channel's lock while it uses the PortState, so a
// channel that closes meanwhile is never used half-closed; the exchange cycle itself stands still
// while TransferActive is set.
#include "channel_bridge.h"

#include "channel_table.h"
#include "ctregion_binding.h"
#include "exchange_cycle.h"
#include "platform/clock.h"
#include "progress_display.h"
#include "transfer_state.h"
#include "zelkmb_binding.h"

namespace zelk {

namespace {

constexpr char kReadTraceTitle[] = "ZELK READ:";
// CTRegion counts are 16 bits wide.
constexpr std::uint32_t kLargestPortCount = 32767;

// The channel ZELKMB is transferring on, or -1. ZelkMb_IODevNb answers 2 with the channel; any
// other answer means there is none.
int currentChannel() {
  std::int32_t channel = -1;
  if (zelkMb().ioDevNb(zelkmb::kCurrentDevice, &channel) != zelkmb::kDeviceAnswer) return -1;
  return channel;
}

std::int16_t portCount(std::uint32_t n) {
  return static_cast<std::int16_t>(n < kLargestPortCount ? n : kLargestPortCount);
}

}  // namespace

std::int32_t bridgeRead(void* buffer, std::uint32_t wanted, std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  const int channel = currentChannel();
  plat::CriticalSectionLock guard(channelLock(channel));
  PortState* ps = channelAt(channel);
  if (ps == nullptr) return 0;
  TransferState& s = transferState();
  if (s.readCallCount.load() == 0) s.progressActive = 1;
  std::int16_t count = buffer == nullptr ? 0 : portCount(wanted);
  ctRegion().portRead(ps->portHandle, static_cast<std::uint8_t*>(buffer), &count);
  if (count < 0) count = 0;
  if (count > portCount(wanted)) count = portCount(wanted);  // a port that reports more
  const std::int32_t n = ++s.readCallCount;
  if (progressShown()) showProgress(n, s.progressActive.load());
  if (read != nullptr) *read = static_cast<std::uint32_t>(count);
  if (ps->traceFunction != nullptr && ps->traceMode <= 1) {
    ps->traceFunction(kReadTraceTitle, static_cast<const std::uint8_t*>(buffer), count);
  }
  return 1;
}

std::int32_t bridgeWrite(const void* bytes, std::uint32_t length, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  const int channel = currentChannel();
  {
    plat::CriticalSectionLock guard(channelLock(channel));
    PortState* ps = channelAt(channel);
    if (ps == nullptr) return 0;
    const std::int16_t count = bytes == nullptr ? 0 : portCount(length);
    if (written != nullptr) *written = static_cast<std::uint32_t>(count);
    ctRegion().portWrite(ps->portHandle, static_cast<const std::uint8_t*>(bytes), count);
    noteLentTransmission(*ps);
  }
  TransferState& s = transferState();
  std::int32_t pause = s.writePause.load();
  if (pause < kLeastWritePause) {
    pause = kLeastWritePause;
    s.writePause = pause;
  }
  plat::sleepMs(static_cast<std::uint32_t>(pause));
  return 1;
}

std::int32_t bridgePurge(std::uint32_t channel) {
  const int number =
      channel < static_cast<std::uint32_t>(kChannelCount) ? static_cast<int>(channel) : -1;
  plat::CriticalSectionLock guard(channelLock(number));
  PortState* ps = channelAt(number);
  if (ps == nullptr) return 0;
  ctRegion().portPurge(ps->portHandle);
  return 1;
}

std::int32_t bridgeModemStatus(std::uint32_t*) {
  return 1;
}

}  // namespace zelk
