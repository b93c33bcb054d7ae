// Functions of the simulated RTUs for the alert stack.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installAlertFunctions(RtuModel&) {}

}  // namespace rtusim
