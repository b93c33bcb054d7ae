// The channel a caller lends the library (AlternateCommApiSet): a private copy, process-wide, read
// by the request engine on every exchange.
#pragma once

#include <cstdint>

#include "orvan.h"

namespace orvan {

// Size of the record the library copies: 20 bytes on 32-bit builds, 40 on 64-bit builds.
constexpr std::uint32_t kAlternateCommApiSetSize = sizeof(AlternateCommApiSet);

// The installed set, or nullptr while none is installed.
const AlternateCommApiSet* InstalledAlternateCommApiSet();
bool AlternateCommApiSetInstalled();
// As OrvanSetAlternateCommAPISet(nullptr).
void UninstallAlternateCommApiSet();

}  // namespace orvan
