// Compile-time proof that the three modules agree on each other's function types, calling
// convention included: what the driver binds from ZELKMB, what ZELKMB binds from the driver, and
// the lending record through which ZELKMB hands the driver's functions to Orvan.
#include <type_traits>

#include "channel_api_binding.h"
#include "orvan.h"
#include "zelk/transfer.h"
#include "zelkmb/zelkmb.h"

namespace zelkmb {
namespace {

template <typename A, typename B>
constexpr bool kSame = std::is_same<A, B>::value;

// The driver's table of ZELKMB's ordinals 2 to 6, against ZELKMB's own declarations.
using DriverSide = zelk::zelkmb::Api;
static_assert(kSame<decltype(DriverSide::transferData), decltype(&ZelkMb_TransferData)>,
              "ZELK calls ZelkMb_TransferData (ordinal 2) as ZELKMB declares it");
static_assert(kSame<decltype(DriverSide::ioDevNb), decltype(&ZelkMb_IODevNb)>,
              "ZELK calls ZelkMb_IODevNb (ordinal 3) as ZELKMB declares it");
static_assert(kSame<decltype(DriverSide::transferAlarme), decltype(&ZelkMb_TransferAlarme)>,
              "ZELK calls ZelkMb_TransferAlarme (ordinal 4) as ZELKMB declares it");
static_assert(kSame<decltype(DriverSide::acqSlaveAlarmes), decltype(&ZelkMb_AcqSlaveAlarmes)>,
              "ZELK calls ZelkMb_AcqSlaveAlarmes (ordinal 5) as ZELKMB declares it");
static_assert(kSame<decltype(DriverSide::path), decltype(&ZelkMb_path)>,
              "ZELK calls ZelkMb_path (ordinal 6) as ZELKMB declares it");
// ZELKMB's published signature aliases say the same.
static_assert(kSame<ZelkMbTransferDataFn, decltype(&ZelkMb_TransferData)> &&
                  kSame<ZelkMbIoDevNbFn, decltype(&ZelkMb_IODevNb)> &&
                  kSame<ZelkMbTransferAlarmeFn, decltype(&ZelkMb_TransferAlarme)> &&
                  kSame<ZelkMbAcqSlaveAlarmesFn, decltype(&ZelkMb_AcqSlaveAlarmes)> &&
                  kSame<ZelkMbPathFn, decltype(&ZelkMb_path)>,
              "zelkmb.h's aliases are the exports' types");

// ZELKMB's table of the driver's ordinals 3 to 6, against the driver's declarations.
static_assert(kSame<decltype(ChannelFunctions::read), decltype(&ctZELKReadComm)>,
              "ZELKMB calls ctZELKReadComm (ordinal 3) as ZELK declares it");
static_assert(kSame<decltype(ChannelFunctions::write), decltype(&ctZELKWriteComm)>,
              "ZELKMB calls ctZELKWriteComm (ordinal 4) as ZELK declares it");
static_assert(kSame<decltype(ChannelFunctions::purge), decltype(&ctZELKPurgeComm)>,
              "ZELKMB calls ctZELKPurgeComm (ordinal 5) as ZELK declares it");
static_assert(kSame<decltype(ChannelFunctions::status), decltype(&ctZELKCommGetStatus)>,
              "ZELKMB calls ctZELKCommGetStatus (ordinal 6) as ZELK declares it");

// The lending record's slots, through which Orvan calls those functions.
static_assert(kSame<decltype(AlternateCommApiSet::pfnReadFile), decltype(&ctZELKReadComm)>,
              "Orvan's read slot has ctZELKReadComm's type");
static_assert(kSame<decltype(AlternateCommApiSet::pfnWriteFile), decltype(&ctZELKWriteComm)>,
              "Orvan's write slot has ctZELKWriteComm's type");
static_assert(kSame<decltype(AlternateCommApiSet::pfnPurgeComm), decltype(&ctZELKPurgeComm)>,
              "Orvan's purge slot has ctZELKPurgeComm's type");
static_assert(
    kSame<decltype(AlternateCommApiSet::pfnGetCommModemStatus), decltype(&ctZELKCommGetStatus)>,
    "Orvan's modem status slot has ctZELKCommGetStatus's type");

}  // namespace
}  // namespace zelkmb
