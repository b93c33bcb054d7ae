// ZELK's channel bridge and transfer exports, and the interface of the transfer bridge ZELKMB
// that ZELK binds at run time. All of them use the Win32 standard calling convention
// (ZELK_STDCALL) and fixed export ordinals (zelk.def); POSIX builds export the same names
// (zelk.exports). They are exported through those lists only: a dllexport attribute would add
// the decorated i686 names (Name@bytes) to the export table.
#pragma once

#include <cstdint>

#include "platform/types.h"

extern "C" {

// The system's OVERLAPPED record as the lending record's slots name it (orvan.h).
struct OrvanOverlapped;

// The channel bridge (ordinals 3 to 6), shaped like ReadFile, WriteFile, PurgeComm and
// GetCommModemStatus, for the lending record ZELKMB hands to Orvan: each has the very type of its
// slot there (checked at compile time in ZELKMB). `overlapped` is unused. Results: 1, or 0 when
// the channel is not open (nothing done).
std::int32_t ZELK_STDCALL ctZELKReadComm(std::uint32_t handle, void* buffer, std::uint32_t wanted,
                                         std::uint32_t* read, OrvanOverlapped* overlapped);
std::int32_t ZELK_STDCALL ctZELKWriteComm(std::uint32_t handle, const void* bytes,
                                          std::uint32_t length, std::uint32_t* written,
                                          OrvanOverlapped* overlapped);
std::int32_t ZELK_STDCALL ctZELKPurgeComm(std::uint32_t channel, std::uint32_t flags);
std::int32_t ZELK_STDCALL ctZELKCommGetStatus(std::uint32_t handle, std::uint32_t* modemStatus);

// The transfer commands (ordinals 7 and 8). Both return 1.
std::int32_t ZELK_STDCALL ctZelkTransferData(std::int32_t channel, std::int32_t station,
                                             std::int32_t kind, std::int32_t table,
                                             std::int32_t pause);
std::int32_t ZELK_STDCALL ctZelkAcqSlaveAlarmes(std::int32_t channel, std::int32_t station);
}

namespace zelk {

// Export ordinals and names of ZELK's channel bridge and transfer commands (ZELKMB binds the
// bridge by ordinal on Windows and by these names on POSIX from the module "ZELK").
struct NamedExport {
  std::uint16_t ordinal;
  const char* name;
};
constexpr const char* kZelkModuleName = "ZELK";
constexpr NamedExport kBridgeExports[] = {
    {3, "ctZELKReadComm"},
    {4, "ctZELKWriteComm"},
    {5, "ctZELKPurgeComm"},
    {6, "ctZELKCommGetStatus"},
};
constexpr NamedExport kTransferExports[] = {
    {7, "ctZelkTransferData"},
    {8, "ctZelkAcqSlaveAlarmes"},
};

namespace zelkmb {

// ZELKMB's exports as ZELK calls them (stdcall, int results).
using TransferDataFn = std::int32_t(ZELK_STDCALL*)(std::int32_t channel, std::int32_t station,
                                                   std::int32_t kind);
using IoDevNbFn = std::int32_t(ZELK_STDCALL*)(std::int32_t code, std::int32_t* channel);
using TransferAlarmeFn = std::int32_t(ZELK_STDCALL*)(std::int32_t channel, std::int32_t station);
using AcqSlaveAlarmesFn = std::int32_t(ZELK_STDCALL*)(std::int32_t channel, std::int32_t station);
using PathFn = std::int32_t(ZELK_STDCALL*)(const char* directory);

// The table ZELK binds (and tests replace), in ordinal order.
struct Api {
  TransferDataFn transferData;        // 2
  IoDevNbFn ioDevNb;                  // 3
  TransferAlarmeFn transferAlarme;    // 4
  AcqSlaveAlarmesFn acqSlaveAlarmes;  // 5
  PathFn path;                        // 6
};

// On Windows the module "ZELKMB" and these ordinals; on POSIX the library the platform loader
// finds under the name "ZELKMB" (libzelkmb.so) and these symbol names.
constexpr const char* kModuleName = "ZELKMB";
constexpr NamedExport kExports[] = {
    {2, "ZelkMb_TransferData"},    {3, "ZelkMb_IODevNb"}, {4, "ZelkMb_TransferAlarme"},
    {5, "ZelkMb_AcqSlaveAlarmes"}, {6, "ZelkMb_path"},
};
static_assert(sizeof(kExports) / sizeof(kExports[0]) == sizeof(Api) / sizeof(void*),
              "one export per table entry");

// ZelkMb_IODevNb request codes and the answer that carries the channel.
constexpr std::int32_t kAnnounce = 1;
constexpr std::int32_t kCurrentDevice = 2;
constexpr std::int32_t kDeviceAnswer = 2;

}  // namespace zelkmb

// The progress library: loaded by name, two cdecl functions f(count, active, version text).
namespace zelkbg {
using ProgressFn = std::int32_t(ZELK_CDECL*)(std::int32_t count, std::int32_t active,
                                             const char* version);
constexpr const char* kModuleName = "ZELKBG";
constexpr const char* kHistoryFunction = "SetProgBarDLL";
constexpr const char* kAlarmFunction = "SetProgBarDLL_A";
constexpr const char* kVersionText = "v1.0";
}  // namespace zelkbg

}  // namespace zelk
