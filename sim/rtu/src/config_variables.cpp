// Configuration sections for variables.
#include "rtu_sim/config_file.h"

namespace rtusim {

void registerVariableSections(ConfigRegistry&) {}

}  // namespace rtusim
