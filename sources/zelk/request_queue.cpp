// Queueing a unit's request on its channel, and the probe block of commands 3 and 17.
#include "request_queue.h"

#include <cstdint>

#include "channel_table.h"
#include "completion.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "exchange_cycle.h"
#include "unit_model.h"

namespace zelk {

namespace {

// Commands 3 and 17 read a fixed probe block chosen by InitType.
void makeProbe(CommandRecord& record) {
  const Settings& s = settings();
  const std::int16_t initType = s.initType.load();
  if (initType == 1 || initType == 2) {
    record.space = initType, record.dataType = 0, record.unitBits = 1, record.count = 16;
  } else if (initType == 3 || initType == 4) {
    record.space = initType, record.dataType = 1, record.unitBits = 16, record.count = 1;
  } else {
    record.space = 2, record.dataType = 0, record.unitBits = 1, record.count = 16;
  }
  record.address = s.initUnitAddress.load();
}

}  // namespace

void queueRequest(PortState& ps, CommandRecord& record) {
  plat::CriticalSectionLock guard(channelLock(ps.channelIndex));
  const UnitRecord* u = unitAt(ps, record.unit);
  if (u == nullptr || !(u->flags & kUnitOnline)) {
    failRecord(record, err::kBadUnit);
    return;
  }
  const std::uint8_t command = loadCommand(record);
  if (command == 3 || command == 17) makeProbe(record);
  ctRegion().queueAppend(&ps.pendingQueue, &record);
  if (ps.phase == kPhaseIdle) scheduleSend(ps);
}

}  // namespace zelk
