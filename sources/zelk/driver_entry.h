// The driver's entry: takes a CommandRecord from the host and dispatches on its command code.
#pragma once

#include <cstdint>

#include "zelk/host_interface.h"

namespace zelk {

// What the export `Driver` does. Returns CTRegion 48's result for command 2, 0 otherwise.
std::int32_t driverEntry(CommandRecord* record);

}  // namespace zelk
