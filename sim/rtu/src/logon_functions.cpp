// Functions of the simulated RTUs for log-on answers and identity.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installLogonFunctions(RtuModel&) {}

}  // namespace rtusim
