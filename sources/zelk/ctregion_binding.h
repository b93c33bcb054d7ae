// The host's CTRegion functions, bound at run time through the platform loader (by ordinal on
// Windows, by the fixed symbol names of host_interface.h on POSIX), or replaced by tests.
#pragma once

#include "zelk/host_interface.h"

namespace zelk {

// The table in force. Binds from the loader on first use; a function the loader cannot find is
// replaced by a stand-in that fails (the port cannot be opened), and a message box names it once.
const ctregion::Api& ctRegion();

// Replaces the table (tests). nullptr returns to the loader's table. The caller keeps the table
// alive while the driver may use it.
void setCtRegionApi(const ctregion::Api* api);

}  // namespace zelk
