// Commands that act on a whole channel: open (1), close (12), cancel (7), flush (11).
#pragma once

#include "zelk/host_interface.h"

namespace zelk {

void openChannel(CommandRecord& record);
void closeChannel(PortState& ps, CommandRecord& record);
void cancelRequest(PortState& ps, CommandRecord& record);
void flushRequests(PortState& ps, CommandRecord& record);

}  // namespace zelk
