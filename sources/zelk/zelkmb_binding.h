// The transfer bridge ZELKMB's functions, bound at run time through the platform loader (by
// ordinal from "ZELKMB" on Windows, by the fixed symbol names of zelk/transfer.h on POSIX), or
// replaced by tests.
#pragma once

#include "zelk/transfer.h"

namespace zelk {

// The table in force. Binds from the loader on first use; a function the loader cannot find is
// replaced by a stand-in that fails (result 0, no channel), and a message box names the first
// missing one once.
const zelkmb::Api& zelkMb();

// Replaces the table (tests). nullptr returns to the loader's table. The caller keeps the table
// alive while the driver may use it.
void setZelkMbApi(const zelkmb::Api* api);

}  // namespace zelk
