// Functions of the simulated RTUs for loader commands, program stop and start.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installLoaderFunctions(RtuModel&) {}

}  // namespace rtusim
