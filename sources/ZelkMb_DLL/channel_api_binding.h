// The driver's four channel functions that the bridge lends to the RTU library as its
// AlternateCommApiSet. They are bound at run time through the platform's loader from the module
// "ZELK": by the ordinals 3 to 6 on Windows, by their names on POSIX. Tests replace the table.
#pragma once

#include "orvan.h"

namespace zelkmb {

struct ChannelFunctions {
  OrvanReadFileFn read;              // ctZELKReadComm, ordinal 3
  OrvanWriteFileFn write;            // ctZELKWriteComm, ordinal 4
  OrvanPurgeCommFn purge;            // ctZELKPurgeComm, ordinal 5
  OrvanGetCommModemStatusFn status;  // ctZELKCommGetStatus, ordinal 6
};

// The functions in force, and whether they are the driver's (or a test's). When the driver's
// module or one of its functions cannot be found, the result is false and the table holds
// stand-ins that fail every read and write without touching any port, so the library's exchange
// fails instead of reaching some other handle. A failed binding is tried again next time.
bool BoundChannelFunctions(ChannelFunctions* functions);

// The record the bridge installs: its size is the record's size on this build (20 bytes on
// 32-bit builds, 40 on 64-bit builds), then the four functions in the order above.
AlternateCommApiSet ChannelApiSet(const ChannelFunctions& functions);

// Replaces the table (tests). nullptr returns to the loader's functions. The table is copied.
void SetChannelFunctions(const ChannelFunctions* functions);

}  // namespace zelkmb
