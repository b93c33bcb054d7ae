// Functions of the simulated RTUs for detection and lists of choices.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installDetectionFunctions(RtuModel&) {}

}  // namespace rtusim
