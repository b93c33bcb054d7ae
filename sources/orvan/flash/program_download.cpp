// The download of an application program: stop it, set the RTU's clock, prepare and write the
// flash, start the new program.
#include "flash/rtu_clock.h"
#include "library/diagnostic_log.h"
#include "orvan.h"
#include "platform/last_error.h"

namespace orvan {
namespace {

constexpr std::uint32_t kFlashImageAddress = 0;
constexpr std::uint8_t kHighestReportedLoaderState = 3;

// Calls the progress callback, when there is one; false (ORVAN_E_ABORTED) when it asks to stop.
bool Notify(ProgressCallback progress, std::int32_t event, std::uint32_t value1,
            std::uintptr_t value2) {
  if (progress == nullptr || progress(event, value1, value2) != 0) return true;
  plat::setLastError(ORVAN_E_ABORTED);
  return false;
}

// The loader's state number when it is 1, 2 or 3, else 0.
bool ReadLoaderState(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                     std::uint32_t* state) {
  LoaderStatus status = {};
  if (OrvanGetLoaderStatus(handle, deviceType, station, &status, 0) == 0) return false;
  *state = status.state <= kHighestReportedLoaderState ? status.state : 0;
  return true;
}

bool Download(ComHandle handle, std::int32_t deviceType, std::uint32_t programStation,
              std::uint32_t station, const std::uint8_t* data, std::int32_t length,
              ProgressCallback progress, std::uint32_t options) {
  const OrvanBool modem = (options & ORVAN_PROGRAM_MODEM) != 0 ? 1 : 0;
  if (!Notify(progress, ORVAN_FLASH_EVENT_START, 0, 0)) return false;
  if (OrvanStopProgram(handle, deviceType, station, modem) == 0) return false;
  if (SetRtuClock(handle, deviceType, station, 0, modem) == ClockResult::kFailed) return false;
  std::uint32_t loaderState = 0;
  if (!modem && !ReadLoaderState(handle, deviceType, station, &loaderState)) return false;
  if (!Notify(progress, ORVAN_FLASH_EVENT_WRITING, 0, 0)) return false;
  if (OrvanSendFlashCodes(handle, deviceType, station, modem) == 0) return false;
  if (OrvanWriteToFlash(handle, deviceType, station, kFlashImageAddress, data, length, progress,
                        modem) == 0) {
    return false;
  }
  std::uint32_t lineParameters = 0;
  if (!Notify(progress, ORVAN_FLASH_EVENT_WRITTEN, loaderState,
              reinterpret_cast<std::uintptr_t>(&lineParameters))) {
    return false;
  }
  if ((options & ORVAN_PROGRAM_LOAD_ONLY) != 0) return true;
  return OrvanStartProgram(handle, deviceType, programStation, station, modem ? 0 : lineParameters,
                           options) != 0;
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanSendProgram(ComHandle handle, int32_t deviceType,
                                                uint32_t programStation, uint32_t station,
                                                const uint8_t* data, int32_t length,
                                                ProgressCallback progress, uint32_t options) {
  // Refused before anything is sent: the program would be stopped for an image that is not there.
  if (data == nullptr && length > 0) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  const bool ok =
      orvan::Download(handle, deviceType, programStation, station, data, length, progress, options);
  const std::uint32_t reason = plat::getLastError();
  if (progress != nullptr && ok) progress(ORVAN_FLASH_EVENT_DONE, 0, 0);
  if (progress != nullptr && !ok && reason != ORVAN_E_ABORTED) {
    progress(ORVAN_FLASH_EVENT_FAILED, 0, 0);
  }
  if (!ok) {
    orvan::LogDiagnostic(orvan::kLogErrors, "Program download : failed, error 0x%08X",
                         static_cast<unsigned>(reason));
  }
  plat::setLastError(reason);
  return ok ? 1 : 0;
}
