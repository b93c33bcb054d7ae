// The driver's entry and command dispatch.
#include "driver_entry.h"

#include "address_spaces.h"
#include "channel_commands.h"
#include "channel_table.h"
#include "completion.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "exchange_cycle.h"
#include "host_services.h"
#include "platform/ui.h"
#include "request_queue.h"
#include "settings.h"
#include "statistics.h"
#include "unit_model.h"

namespace zelk {

namespace {

// The numbers are the host's command codes. exchange_cycle.cpp tests 3, 4, 5 and 17 as plain
// literals, so a value changed here alone would break the handling of responses.
enum Command : std::uint8_t {
  kHostServices = 0,
  kOpenChannel = 1,
  kCommand2 = 2,
  kOpenUnit = 3,
  kRead = 4,
  kWrite = 5,
  kCancel = 7,
  kPollReceive = 8,
  kBlockLimits = 9,
  kUnitOffline = 10,
  kFlush = 11,
  kCloseChannel = 12,
  kReferenceText = 13,
  kStatistics = 14,
  kTrace = 15,
  kInfoBlock = 16,
  kProbe = 17,
  kNoCard = 18,
  kNothing = 19,
  kReadNotSupported = 20,
  kWriteNotSupported = 21,
  kReleaseSerial = 22,
};

// Without a block the request is refused and the entry delivered earlier stays in force.
void takeHostServices(CommandRecord& r) {
  if (const auto* block = static_cast<const HostServicesBlock*>(r.data)) {
    setHostServiceEntry(block->serviceEntry);
    completeRecord(r);
  } else {
    failRecord(r, err::kNotSupported);
  }
}

void answerReferenceText(CommandRecord& r) {
  if (r.data == nullptr) {
    failRecord(r, err::kNotSupported);
  } else if (!referenceText(r.space, r.unitBits, r.address, static_cast<char*>(r.data))) {
    failRecord(r, err::kBadSpace);
  } else {
    completeRecord(r);
  }
}

// Here `data` points to a pointer, which receives the address of the live block, not a copy. The
// exchange cycle reads retries, sendDelay and responseTimeout from that same block each time it
// needs them, so a change made through the pointer takes effect without a further command.
void answerInfoBlock(CommandRecord& r) {
  if (r.data == nullptr) {
    failRecord(r, err::kNotSupported);
    return;
  }
  *static_cast<DriverInfoBlock**>(r.data) = &driverInfo();
  completeRecord(r);
}

void answerBlockLimits(CommandRecord& r) {
  if (r.data == nullptr) {
    failRecord(r, err::kNotSupported);
    return;
  }
  auto* out = static_cast<std::int16_t*>(r.data);
  // The bit limit is passed as it stands at this call; a later read of the ini file can change the
  // answer for the same space.
  if (!blockLimits(r.space, r.unitBits, settings().maxBits.load(), out)) {
    failRecord(r, err::kBadSpace);
    return;
  }
  completeRecord(r);
}

// A unit that is not found is no error: the record completes either way. The inner braces end the
// lock before the record is completed.
void putUnitOffline(PortState& ps, CommandRecord& r) {
  {
    plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
    if (UnitRecord* u = unitAt(ps, r.unit)) u->flags &= ~kUnitOnline;
  }
  completeRecord(r);
}

void answerStatistics(PortState& ps, CommandRecord& r) {
  if (r.data == nullptr) {
    failRecord(r, err::kNotSupported);
    return;
  }
  {
    plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
    // The unit field is a flag for this command, not a unit number: any nonzero value passes true.
    copyStatistics(ps, r.data, r.unit != 0);
  }
  completeRecord(r);
}

// Function and mode change together under the channel's lock, so a step holding it never pairs a
// new function with an old mode. The mode is the low byte of the unit field: 258 (0x0102) gives
// mode 2.
void setTrace(PortState& ps, CommandRecord& r) {
  {
    plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
    ps.traceFunction = r.newTraceFunction;
    ps.traceMode = static_cast<std::uint8_t>(r.unit & 0xFF);
  }
  releaseRecord(r);
}

// The settings are read again before every hand-over. The returned value becomes driverEntry's own
// result, the one case where that is not a fixed 0.
std::int32_t handOverCommand2(PortState& ps, CommandRecord& r) {
  readCommand2Settings();
  return ctRegion().command2(&ps.portHandle, &r);
}

// Commands that need an open channel.
std::int32_t dispatchOnChannel(PortState& ps, CommandRecord& r, std::uint8_t command) {
  switch (command) {
    case kCommand2:
      return handOverCommand2(ps, r);
    case kOpenUnit:
      openUnit(ps, r);
      break;
    case kRead:
    case kWrite:
    case kProbe:
    case kReadNotSupported:
    case kWriteNotSupported:
      queueRequest(ps, r);
      break;
    case kPollReceive:
      // pollReceive takes the channel's lock itself and looks the channel up again by index.
      pollReceive(ps.channelIndex);
      releaseRecord(r);
      break;
    case kBlockLimits:
      answerBlockLimits(r);
      break;
    case kUnitOffline:
      putUnitOffline(ps, r);
      break;
    case kFlush:
      flushRequests(ps, r);
      break;
    case kCloseChannel:
      closeChannel(ps, r);
      break;
    case kStatistics:
      answerStatistics(ps, r);
      break;
    case kTrace:
      setTrace(ps, r);
      break;
    default:  // 6 and every unknown code
      failRecord(r, err::kNotSupported);
      break;
  }
  return 0;
}

// Command 7 comes with the very record of a queued request, which the cycle may be working on
// from a timer or notification thread: every write to it is made under the channel's lock.
void cancelFromEntry(CommandRecord& r) {
  if (PortState* ps = channelAt(r.channel)) {
    cancelRequest(*ps, r);
    return;
  }
  // driverEntry branches off before its usual preparation for a cancel, so the record is taken and
  // time-stamped here before it fails.
  takeRecord(r);
  r.timing = hostTime();
  failRecord(r, err::kBadChannel);
}

}  // namespace

std::int32_t driverEntry(CommandRecord* record) {
  if (record == nullptr) return 0;
  CommandRecord& r = *record;
  // Read once, and every decision below uses this copy, so that a command code changed meanwhile
  // cannot split one call between two commands.
  const std::uint8_t command = loadCommand(r);
  // Has to come before the resets below, which write to the record without the channel's lock.
  if (command == kCancel) {
    cancelFromEntry(r);
    return 0;
  }
  // With keepWriteStatus at 1, a write keeps the error and status values it arrived with; in all
  // other cases they start from 0.
  if (!(driverInfo().keepWriteStatus == 1 && command == kWrite)) {
    r.error = 0;
    r.status = 0;
    r.status2 = 0;
  }
  r.busy = 1;
  switch (command) {
    case kHostServices:
      takeHostServices(r);
      return 0;
    case kOpenChannel:
      openChannel(r);
      return 0;
    case kReferenceText:
      answerReferenceText(r);
      return 0;
    case kInfoBlock:
      answerInfoBlock(r);
      return 0;
    case kNoCard:
      plat::messageBox("No card needed for serial driver\n", "Error", plat::kMbOk);
      r.status = 1;
      return 0;
    case kNothing:
    case kReleaseSerial:
      // Command 22 releases serial-driver services only as often as they were acquired; this
      // driver acquires none, so there is nothing to release.
      return 0;
    default:
      break;
  }
  // Commands answered in the switch above need no channel and return without this time stamp.
  r.timing = hostTime();
  PortState* ps = channelAt(r.channel);
  if (ps == nullptr) {
    failRecord(r, err::kBadChannel);
    return 0;
  }
  return dispatchOnChannel(*ps, r, command);
}

}  // namespace zelk
