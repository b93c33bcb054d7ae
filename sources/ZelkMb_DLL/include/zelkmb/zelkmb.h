// ZELKMB, the history and alarm transfer bridge: the exports the driver binds by ordinal.
//
// Every export uses the Win32 standard calling convention on 32-bit Windows (ZELK_STDCALL) and
// has a fixed ordinal (zelkmb.def): 2 ZelkMb_TransferData, 3 ZelkMb_IODevNb,
// 4 ZelkMb_TransferAlarme, 5 ZelkMb_AcqSlaveAlarmes, 6 ZelkMb_path. On POSIX the driver finds
// them by these names.
#pragma once

#include <cstdint>

#include "platform/types.h"

extern "C" {

// Uploads the RTU's history from table `kind` (1, 2 or 3) through the last table into
// Zelk_ChrDG.txt, Zelk_ChrAN.txt or Zelk_ChrSP.txt of the output directory. 1 when the file
// was written, else 0 (a message box says why).
std::int32_t ZELK_STDCALL ZelkMb_TransferData(std::int32_t channel, std::int32_t station,
                                              std::int32_t kind);
// Request 1: nothing, result 1. Request 2: *channel = the channel of the transfer under way
// (99 before any), result 2. Any other request: 0.
std::int32_t ZELK_STDCALL ZelkMb_IODevNb(std::int32_t request, std::int32_t* channel);
// Uploads the RTU's alert stack into Zelk_Alarm.txt of the output directory; 1 or 0.
std::int32_t ZELK_STDCALL ZelkMb_TransferAlarme(std::int32_t channel, std::int32_t station);
// Acknowledges the RTU's alarms (register 0x5618 := 0x0081); 1 when the RTU took it, else 0.
std::int32_t ZELK_STDCALL ZelkMb_AcqSlaveAlarmes(std::int32_t channel, std::int32_t station);
// The directory the uploads write to from now on; 1.
std::int32_t ZELK_STDCALL ZelkMb_path(const char* directory);
}

// The signatures as the driver binds them.
using ZelkMbTransferDataFn = std::int32_t(ZELK_STDCALL*)(std::int32_t, std::int32_t, std::int32_t);
using ZelkMbIoDevNbFn = std::int32_t(ZELK_STDCALL*)(std::int32_t, std::int32_t*);
using ZelkMbTransferAlarmeFn = std::int32_t(ZELK_STDCALL*)(std::int32_t, std::int32_t);
using ZelkMbAcqSlaveAlarmesFn = std::int32_t(ZELK_STDCALL*)(std::int32_t, std::int32_t);
using ZelkMbPathFn = std::int32_t(ZELK_STDCALL*)(const char*);
