// Port settings that services change for a while: the read time-out of a serial port.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Sets the port's read time-outs as OrvanSetTimeout does: interval and total constant to the
// milliseconds given, no multiplier, no write time-out. ORVAN_E_ILLEGAL_FUNCTION while a lent
// channel is installed.
Status SetReadTimeout(ComHandle handle, std::uint32_t milliseconds);

}  // namespace orvan
