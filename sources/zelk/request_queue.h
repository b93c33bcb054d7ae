// Queueing a unit's request on its channel (commands 3, 4, 5, 17, 20, 21).
#pragma once

#include "zelk/host_interface.h"

namespace zelk {

// Appends the request to the channel's PendingQueue (with the probe fields set for commands 3
// and 17) and schedules a send on an idle channel; a unit that is not online fails it.
void queueRequest(PortState& ps, CommandRecord& record);

}  // namespace zelk
