// The ChannelTable and the channel locks.
#include "channel_table.h"

#include <atomic>

namespace zelk {

namespace {

// Maps channel numbers to open PortStates and to their locks. An empty slot holds nullptr, which
// is what firstFreeChannel searches for; finding and filling a slot are separate steps, so callers
// hold channelTableLock across both.
std::atomic<PortState*> g_channels[kChannelCount];

plat::CriticalSection* locks() {
  static plat::CriticalSection table[kChannelCount];
  return table;
}

bool inRange(int channel) {
  return channel >= 0 && channel < kChannelCount;
}

}  // namespace

PortState* channelAt(int channel) {
  return inRange(channel) ? g_channels[channel].load() : nullptr;
}

void setChannel(int channel, PortState* state) {
  if (inRange(channel)) g_channels[channel].store(state);
}

int firstFreeChannel() {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    if (g_channels[ch].load() == nullptr) return ch;
  }
  return -1;
}

plat::CriticalSection& channelLock(int channel) {
  // A number outside the table borrows the lock of slot 0, so a caller can lock first and then
  // learn from channelAt that there is no channel.
  return locks()[inRange(channel) ? channel : 0];
}

plat::CriticalSection& channelTableLock() {
  static plat::CriticalSection lock;
  return lock;
}

void clearChannelTableForTesting() {
  for (auto& slot : g_channels) slot.store(nullptr);
}

}  // namespace zelk
