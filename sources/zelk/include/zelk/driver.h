// The driver's export as the I/O server sees it.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "zelk/host_interface.h"

extern "C" {

// The only export the host calls for I/O (ordinal 1, cdecl): takes a CommandRecord and
// dispatches on its command code. Returns CTRegion 48's result for command 2, 0 otherwise.
ZELK_EXPORT std::int32_t ZELK_CDECL Driver(zelk::CommandRecord* record);
}
