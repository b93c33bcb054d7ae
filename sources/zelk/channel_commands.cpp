// Opening, closing, cancelling and flushing a channel.
#include "channel_commands.h"

#include <cstdio>
#include <cstring>

#include "channel_table.h"
#include "completion.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "exchange_cycle.h"
#include "frames.h"
#include "host_services.h"
#include "platform/ui.h"
#include "settings.h"

namespace zelk {

namespace {

struct BoundedText {
  char text[kPortNameSize + 1] = {};
  BoundedText(const char* source, std::size_t size) {
    if (source != nullptr) std::memcpy(text, source, size < kPortNameSize ? size : kPortNameSize);
  }
};

void showOpenError(std::int32_t error, const char* portName) {
  char protocol[sizeof(DriverInfoBlock::protocolName) + 1] = {};
  std::memcpy(protocol, driverInfo().protocolName, sizeof(DriverInfoBlock::protocolName));
  char text[200];
  std::snprintf(text, sizeof text, "Error 0x%lx on opening '%s' for protocol '%s'",
                static_cast<unsigned long>(static_cast<std::uint32_t>(error)), portName, protocol);
  plat::messageBox(text, "Error", plat::kMbOk);
}

void deleteTimerIfAny(std::int16_t& handle) {
  if (handle != kNoTimer) deleteTimer(handle);
  handle = kNoTimer;
}

// Steps of an open once the slot is chosen; returns the DriverError.
std::int32_t openPort(PortOpenBlock& block, PortState& ps, int slot, const char* portName) {
  const ctregion::Api& api = ctRegion();
  ps.responseTimer = kNoTimer;
  ps.sendTimer = kNoTimer;
  const std::int16_t code = api.portOpen(portName, &ps.portHandle, &block.portParameter);
  if (code != 0) return code;
  ps.responseTimer = createTimer(static_cast<std::int16_t>(slot), onResponseTimer);
  ps.sendTimer = createTimer(static_cast<std::int16_t>(slot), onSendTimer);
  if (ps.responseTimer == kNoTimer || ps.sendTimer == kNoTimer) return err::kTimerFailed;
  setChannel(slot, &ps);
  if (driverInfo().pollReceive == 0 && api.portNotify(ps.portHandle, onReceiveNotification,
                                                      static_cast<std::int16_t>(slot), 1) != 0) {
    setChannel(slot, nullptr);
    return err::kNotifyFailed;
  }
  return 0;
}

// Whether the record is one of the first `limit` records of the queue.
bool amongFirst(HostQueue& q, const CommandRecord* record, std::int32_t limit) {
  const ctregion::Api& api = ctRegion();
  std::int32_t i = 0;
  for (CommandRecord* r = api.queueHead(&q); r != nullptr && i < limit; r = api.queueNext(r), ++i) {
    if (r == record) return true;
  }
  return false;
}

}  // namespace

void openChannel(CommandRecord& record) {
  plat::CriticalSectionLock tableGuard(channelTableLock());
  PortOpenBlock* block = static_cast<PortOpenBlock*>(record.data);
  const BoundedText name(block ? block->portName : nullptr, kPortNameSize);
  std::int32_t error = 0;
  const int slot = firstFreeChannel();
  if (block == nullptr || block->portState == nullptr) {
    error = err::kNotSupported;
  } else if (slot < 0) {
    error = err::kNoFreeChannel;
  } else {
    PortState& ps = *block->portState;
    plat::CriticalSectionLock guard(channelLock(slot));
    ps.unitCapacity = block->unitCapacity;
    ps.unitTable = block->unitTable;
    record.channel = static_cast<std::int16_t>(slot);
    ps.channelIndex = static_cast<std::int16_t>(slot);
    ps.lock = &channelLock(slot);
    error = openPort(*block, ps, slot, name.text);
    if (error != 0) {
      // The slot stays free; timers the channel will never use go back to the host.
      deleteTimerIfAny(ps.responseTimer);
      deleteTimerIfAny(ps.sendTimer);
    }
    // Only an open that took a slot rereads the settings: one refused before (no block, no free
    // slot) changes nothing for the channels already open.
    readChannelOpenSettings();
  }
  if (error != 0) showOpenError(error, name.text);
  failRecord(record, error);
}

void closeChannel(PortState& ps, CommandRecord& record) {
  plat::CriticalSectionLock tableGuard(channelTableLock());
  const int channel = ps.channelIndex;
  std::int16_t responseTimer, sendTimer;
  {
    plat::CriticalSectionLock guard(channelLock(channel));
    setChannel(channel, nullptr);
    responseTimer = ps.responseTimer;
    sendTimer = ps.sendTimer;
    ps.responseTimer = kNoTimer;
    ps.sendTimer = kNoTimer;
    ps.phase = kPhaseIdle;
  }
  // Outside the channel lock: a host that waits for a running timer handler to return while
  // deleting its timer cannot deadlock with it.
  deleteTimerIfAny(responseTimer);
  deleteTimerIfAny(sendTimer);
  ctRegion().portNotify(ps.portHandle, nullptr, static_cast<std::int16_t>(channel), 1);
  completeRecord(record);
}

void cancelRequest(PortState& ps, CommandRecord& record) {
  const ctregion::Api& api = ctRegion();
  plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
  // The record may still be queued, where the cycle works on it under this lock: the entry's
  // writes to it are made here, not before the lock is taken.
  takeRecord(record);
  record.timing = hostTime();
  if (api.queueRemove(&ps.pendingQueue, &record) == 0) {
    std::int32_t& members = frameRecordCount(ps);
    const bool inFrame = amongFirst(ps.activeQueue, &record, members);
    if (api.queueRemove(&ps.activeQueue, &record) != 0) {
      if (inFrame) --members;
    } else {
      record.error = err::kNotQueued;
    }
  }
  releaseRecord(record);
}

void flushRequests(PortState& ps, CommandRecord& record) {
  const ctregion::Api& api = ctRegion();
  {
    plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
    for (HostQueue* q : {&ps.pendingQueue, &ps.activeQueue}) {
      while (CommandRecord* r = api.queueTakeHead(q)) {
        replaceCommand(*r, kCommandBitWrite, 5);
        r->busy = 0;
        r->status = kStatusFlushed;
      }
    }
    frameRecordCount(ps) = 0;
  }
  completeRecord(record);
}

}  // namespace zelk
