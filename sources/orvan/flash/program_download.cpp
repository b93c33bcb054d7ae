// The download of an application program: stop it, set the RTU's clock, prepare and write the
// flash, start the new program.
#include "flash/flash_write.h"
#include "flash/rtu_clock.h"
#include "library/diagnostic_log.h"
#include "orvan.h"
#include "platform/last_error.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

constexpr std::uint32_t kFlashImageAddress = 0;
constexpr std::uint8_t kHighestReportedLoaderState = 3;

// Calls the progress callback, when there is one; ORVAN_E_ABORTED when it asks to stop.
Status Notify(ProgressCallback progress, std::int32_t event, std::uint32_t value1,
              std::uintptr_t value2) {
  if (progress == nullptr || progress(event, value1, value2) != 0) return kOk;
  return ORVAN_E_ABORTED;
}

// The loader's state number when it is 1, 2 or 3, else 0.
Status ReadLoaderState(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                       std::uint32_t* state) {
  LoaderStatus status = {};
  const Status read = GetLoaderStatus(handle, deviceType, station, &status, 0);
  if (read != kOk) return read;
  *state = status.state <= kHighestReportedLoaderState ? status.state : 0;
  return kOk;
}

// The steps before the new program starts; each one's failure ends the download with its error.
Status LoadImage(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                 const std::uint8_t* data, std::int32_t length, ProgressCallback progress,
                 OrvanBool modem, std::uint32_t* loaderState) {
  Status step = Notify(progress, ORVAN_FLASH_EVENT_START, 0, 0);
  if (step == kOk) step = StopProgram(handle, deviceType, station, modem);
  ClockResult clock = ClockResult::kFailed;
  if (step == kOk) step = WriteRtuClock(handle, deviceType, station, 0, modem, &clock);
  if (step == kOk && !modem) step = ReadLoaderState(handle, deviceType, station, loaderState);
  if (step == kOk) step = Notify(progress, ORVAN_FLASH_EVENT_WRITING, 0, 0);
  if (step == kOk) step = SendFlashCodes(handle, deviceType, station, modem);
  if (step == kOk) {
    step = WriteToFlash(handle, deviceType, station, kFlashImageAddress, data, length, progress,
                        modem);
  }
  return step;
}

Status Download(ComHandle handle, std::int32_t deviceType, std::uint32_t programStation,
                std::uint32_t station, const std::uint8_t* data, std::int32_t length,
                ProgressCallback progress, std::uint32_t options) {
  const OrvanBool modem = (options & ORVAN_PROGRAM_MODEM) != 0 ? 1 : 0;
  std::uint32_t loaderState = 0;
  const Status loaded =
      LoadImage(handle, deviceType, station, data, length, progress, modem, &loaderState);
  if (loaded != kOk) return loaded;
  std::uint32_t lineParameters = 0;
  const Status told = Notify(progress, ORVAN_FLASH_EVENT_WRITTEN, loaderState,
                             reinterpret_cast<std::uintptr_t>(&lineParameters));
  if (told != kOk) return told;
  if ((options & ORVAN_PROGRAM_LOAD_ONLY) != 0) return kOk;
  return StartProgram(handle, deviceType, programStation, station, modem ? 0 : lineParameters,
                      options);
}

Status SendProgram(ComHandle handle, std::int32_t deviceType, std::uint32_t programStation,
                   std::uint32_t station, const std::uint8_t* data, std::int32_t length,
                   ProgressCallback progress, std::uint32_t options) {
  // Refused before anything is sent: the program would be stopped for an image that is not there.
  if (data == nullptr && length > 0) return ORVAN_E_INVALID_ARGUMENT;
  const Status downloaded =
      Download(handle, deviceType, programStation, station, data, length, progress, options);
  if (progress != nullptr && downloaded == kOk) {
    // The caller's callback may call the library: a success keeps the last error the download
    // left, as a failure keeps its own error.
    const std::uint32_t left = plat::getLastError();
    progress(ORVAN_FLASH_EVENT_DONE, 0, 0);
    plat::setLastError(left);
  }
  if (progress != nullptr && downloaded != kOk && downloaded != ORVAN_E_ABORTED) {
    progress(ORVAN_FLASH_EVENT_FAILED, 0, 0);
  }
  if (downloaded != kOk) {
    LogDiagnostic(kLogErrors, "Program download : failed, error 0x%08X",
                  static_cast<unsigned>(downloaded));
  }
  return downloaded;
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanSendProgram(ComHandle handle, int32_t deviceType,
                                                uint32_t programStation, uint32_t station,
                                                const uint8_t* data, int32_t length,
                                                ProgressCallback progress, uint32_t options) {
  return orvan::FinishCall(orvan::SendProgram(handle, deviceType, programStation, station, data,
                                              length, progress, options));
}
