// Every Zelk function of the simulated RTUs, one installation hook per file that owns a part.
#include "rtu_sim/zelk_functions.h"

namespace rtusim {

void installZelkFunctions(RtuModel& model) {
  installVariableFunctions(model);
  installAlertFunctions(model);
  installLogonFunctions(model);
  installLoaderFunctions(model);
  installDetectionFunctions(model);
  installSamplingFunctions(model);
  installFlashFunctions(model);
  installChronologyFunctions(model);
}

}  // namespace rtusim
