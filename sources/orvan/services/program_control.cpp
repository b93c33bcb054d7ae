// Stopping and starting the RTU's application program.
#include <cstdint>

#include "engine/device_exchange.h"
#include "orvan.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "services/loader.h"
#include "services/serial_line.h"

namespace orvan {
namespace {

constexpr int kProgramPolls = 10;
constexpr std::uint32_t kStopPollPauseMs = 500;
constexpr std::uint32_t kFirstStartPollPauseMs = 1500;
constexpr std::uint32_t kStartPollPauseMs = 500;
constexpr std::int32_t kStartRetries = 3;
constexpr std::uint8_t kStartFunction = 0x15;
constexpr std::uint8_t kProgramStoppedMark = 0xFF;
// The program's running bit: coil 0x6E01, variable type 5 index 1.
constexpr std::int32_t kRunningBitType = 5;
constexpr std::int32_t kRunningBitIndex = 1;
constexpr std::uint32_t kEvenParityFlag = 0x80000000u;
constexpr std::uint32_t kBaudRateMask = 0x7FFFFFFFu;

// The serial line of a starting program: the settings the port had, and the program's own.
class ProgramLine {
 public:
  ProgramLine(ComHandle handle, std::uint32_t lineParameters)
      : handle_(handle), lineParameters_(lineParameters) {
    usable_ = lineParameters != 0 && ReadSerialLine(handle, &saved_);
  }
  // Alternates between the saved settings and the program's.
  void Switch() {
    if (!usable_) return;
    if (atProgramSettings_) {
      PutSavedBack();
    } else {
      SetSerialLine(handle_, lineParameters_ & kBaudRateMask,
                    (lineParameters_ & kEvenParityFlag) != 0 ? plat::kEvenParity : plat::kNoParity);
      atProgramSettings_ = true;
    }
  }
  void PutSavedBack() {
    if (!usable_) return;
    SetSerialLine(handle_, saved_.baudRate, saved_.parity);
    atProgramSettings_ = false;
  }

 private:
  ComHandle handle_;
  std::uint32_t lineParameters_;
  plat::Dcb saved_;
  bool usable_ = false;
  bool atProgramSettings_ = false;
};

enum class PollResult { kRunning, kNotYet, kFailed };

// Polls the running bit until it is set: at most kProgramPolls reads.
PollResult PollRunningBit(ComHandle handle, std::uint32_t programStation,
                          std::uint32_t loaderStation, std::uint32_t lineParameters,
                          OrvanBool checkCarrier, ProgramLine* line) {
  const bool sameStation = StationByte(programStation) == StationByte(loaderStation);
  for (int poll = 0; poll < kProgramPolls; ++poll) {
    plat::sleepMs(poll == 0 ? kFirstStartPollPauseMs : kStartPollPauseMs);
    int32_t running = 0;
    if (OrvanRead(handle, 0, programStation, kRunningBitType, kRunningBitIndex, 1, &running,
                  checkCarrier) != 0) {
      if (running != 0) return PollResult::kRunning;
      continue;
    }
    if (lineParameters == 0) {
      if (sameStation) return PollResult::kFailed;  // the read's error stands
      continue;
    }
    line->Switch();
  }
  plat::setLastError(ORVAN_E_REQUEST_NOT_COMPLETED);
  return PollResult::kNotYet;
}

}  // namespace
}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanStopProgram(ComHandle handle, int32_t deviceType, uint32_t station,
                                     OrvanBool checkCarrier) {
  if (!orvan::PassesDeviceTypeGate(deviceType)) return 0;
  const std::uint8_t frame[] = {orvan::StationByte(station), 0x16, orvan::kLoaderStopProgram};
  for (int attempt = 0; attempt < orvan::kProgramPolls; ++attempt) {
    orvan::DeviceAnswer a;
    if (orvan::Status s = orvan::ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
        s != orvan::kOk) {
      plat::setLastError(s);
      return 0;
    }
    if (!a.has(3)) {
      plat::setLastError(ORVAN_E_COMM);  // no state byte in the answer
      return 0;
    }
    if (a.bytes[3] == orvan::kProgramStoppedMark) return 1;
    plat::sleepMs(orvan::kStopPollPauseMs);
  }
  plat::setLastError(ORVAN_E_REQUEST_NOT_COMPLETED);
  return 0;
}

OrvanBool ORVAN_API OrvanStartProgram(ComHandle handle, int32_t deviceType, uint32_t programStation,
                                      uint32_t loaderStation, uint32_t lineParameters,
                                      uint32_t options) {
  // The library keeps 3 attempts after a start.
  OrvanSetNumberOfRetries(orvan::kStartRetries);
  orvan::ProgramLine line(handle, lineParameters);
  if (!orvan::PassesDeviceTypeGate(deviceType)) return 0;
  const OrvanBool checkCarrier = (options & 1u) != 0 ? 1 : 0;
  const std::uint8_t frame[] = {orvan::StationByte(loaderStation), orvan::kStartFunction,
                                static_cast<std::uint8_t>((options >> 1) & 0xFFu)};
  orvan::DeviceAnswer a;
  if (orvan::Status s = orvan::ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
      s != orvan::kOk) {
    plat::setLastError(s);
    return 0;
  }
  const orvan::PollResult result = orvan::PollRunningBit(handle, programStation, loaderStation,
                                                         lineParameters, checkCarrier, &line);
  if (result == orvan::PollResult::kRunning) return 1;  // the port stays where the program answered
  line.PutSavedBack();
  return 0;
}

}  // extern "C"
