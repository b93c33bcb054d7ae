// Log-on and identification of an RTU.
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// Re-identifies the RTU at *station (low byte) with a mode-2 log-on under the remembered
// credentials (the last mode-1 log-on of any process). On success writes the answering station,
// its rtuByte, deviceType and osVersion (each widened to 32 bits) and gives kOk; on failure gives
// the error and changes nothing. Used before working on an RTU whose device type or station is
// not yet known (history download, RTU clock).
Status ReidentifyRtu(ComHandle handle, std::uint32_t* station, std::uint32_t* rtuByte,
                     std::int32_t* deviceType, std::uint32_t* osVersion, OrvanBool checkCarrier);
// ReidentifyRtu for a caller that reads the thread's last error: true on success, else false
// with the error as the last error.
bool Reidentify(ComHandle handle, std::uint32_t* station, std::uint32_t* rtuByte,
                std::int32_t* deviceType, std::uint32_t* osVersion, OrvanBool checkCarrier);

}  // namespace orvan
