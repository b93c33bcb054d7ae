// The ChannelTable: the PortState of every open channel, indexed by channel number, and one
// critical section per slot that guards the channel's queues and exchange.
#pragma once

#include "platform/sync.h"
#include "zelk/host_interface.h"

namespace zelk {

constexpr int kChannelCount = 32;

// The open channel's PortState, or nullptr (also for numbers outside 0..31).
PortState* channelAt(int channel);
// Fills or empties a slot.
void setChannel(int channel, PortState* state);
// The first empty slot, or -1.
int firstFreeChannel();

// The lock of a slot; it lives for the whole process, so a timer that fires while its channel
// closes never meets a destroyed lock. Recursive: a CompletionFunction may call Driver again.
plat::CriticalSection& channelLock(int channel);
// Serialises opening and closing channels (the search for a free slot and its filling).
plat::CriticalSection& channelTableLock();

void clearChannelTableForTesting();

}  // namespace zelk
