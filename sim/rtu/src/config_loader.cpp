// Configuration sections for loader commands and states, program stop and start.
#include "rtu_sim/config_file.h"

namespace rtusim {

void registerLoaderSections(ConfigRegistry&) {}

}  // namespace rtusim
