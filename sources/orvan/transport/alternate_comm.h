// The channel a caller lends the library (AlternateCommApiSet): a private copy, process-wide, read
// by the request engine on every exchange; an exchange sees the old set or the new one whole.
#pragma once

#include <cstdint>

#include "orvan.h"

namespace orvan {

// Size of the record the library copies: 20 bytes on 32-bit builds, 40 on 64-bit builds.
constexpr std::uint32_t kAlternateCommApiSetSize = sizeof(AlternateCommApiSet);

// Whether a set is installed, and then a copy of it in *out (when out is not null): the set as
// one install left it, whole, even while another thread installs (no lock is taken).
bool InstalledAlternateCommApiSet(AlternateCommApiSet* out);
bool AlternateCommApiSetInstalled();
// As OrvanSetAlternateCommAPISet(nullptr).
void UninstallAlternateCommApiSet();

}  // namespace orvan
