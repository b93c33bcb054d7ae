// Configuration sections for detection and lists of choices.
#include "rtu_sim/config_file.h"

namespace rtusim {

void registerDetectionSections(ConfigRegistry&) {}

}  // namespace rtusim
