// The Zelk RTU functions beyond the standard Modbus ones, installed by each file that owns a part
// of the RTU. installZelkFunctions() (declared in model.h) calls them all after the standard
// functions, so a hook may extend a standard function code through RtuModel::handler().
#pragma once

#include "rtu_sim/model.h"

namespace rtusim {

void installVariableFunctions(RtuModel& model);   // variable_functions.cpp
void installAlertFunctions(RtuModel& model);      // alert_functions.cpp
void installLogonFunctions(RtuModel& model);      // logon_functions.cpp
void installLoaderFunctions(RtuModel& model);     // loader_functions.cpp
void installDetectionFunctions(RtuModel& model);  // detection_functions.cpp
void installSamplingFunctions(RtuModel& model);   // sampling_functions.cpp
void installFlashFunctions(RtuModel& model);      // flash_functions.cpp

void installChronologyFunctions(RtuModel& model);  // chronology_functions.cpp

}  // namespace rtusim
