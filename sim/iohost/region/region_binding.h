// The CTRegion module's one export besides the host functions: the I/O server stand-in binds
// its implementation of the functions here (nullptr unbinds; the functions then report that no
// host is there).
#pragma once

#include "zelk/host_interface.h"

extern "C" ZELK_EXPORT void ZELK_CDECL CTRegionStandIn_Bind(const zelk::ctregion::Api* api);
