// Configuration sections for alerts.
#include "rtu_sim/config_file.h"

namespace rtusim {

void registerAlertSections(ConfigRegistry&) {}

}  // namespace rtusim
