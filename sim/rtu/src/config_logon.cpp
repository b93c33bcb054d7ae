// Configuration sections for log-on answers and identity.
#include "rtu_sim/config_file.h"

namespace rtusim {

void registerLogonSections(ConfigRegistry&) {}

}  // namespace rtusim
