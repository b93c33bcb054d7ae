// The status every internal function of the library gives: kOk, or the error code (an ORVAN_E_*
// code or a system error number) that the export wrapper leaves as the caller's last error.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "platform/last_error.h"

namespace orvan {

using Status = std::uint32_t;
constexpr Status kOk = 0;

// The system error of the platform call that just failed, as a status; a failed call that left
// no error number counts as a general failure, never as kOk.
inline Status SystemStatus() {
  const std::uint32_t code = plat::getLastError();
  return code != 0 ? code : static_cast<Status>(plat::kErrorGenFailure);
}

// For the extern "C" wrappers only: sets the calling thread's last error once, after everything
// else the call did (logging included), when the status is an error; a success leaves the last
// error as it was. Gives the export's boolean result.
inline OrvanBool FinishCall(Status status) {
  if (status == kOk) return 1;
  plat::setLastError(status);
  return 0;
}

// For an export whose call succeeded after a failure it tolerated (a step that may fail without
// failing the call): the caller finds that failure's error as its last error, as documented for
// such calls; a call that failed reports its own status as above.
inline OrvanBool FinishCall(Status status, Status tolerated) {
  if (status == kOk && tolerated != kOk) plat::setLastError(tolerated);
  return FinishCall(status);
}

}  // namespace orvan
