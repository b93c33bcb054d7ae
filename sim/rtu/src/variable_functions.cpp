// Functions of the simulated RTUs for variable spaces, string variables and memory banks.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installVariableFunctions(RtuModel&) {}

}  // namespace rtusim
