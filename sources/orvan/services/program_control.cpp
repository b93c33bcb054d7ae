// Stopping and starting the RTU's application program.
#include <cstdint>

#include "engine/comm_settings.h"
#include "engine/device_exchange.h"
#include "orvan.h"
#include "platform/clock.h"
#include "services/device_reads.h"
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

// Polls the running bit until it is set: at most kProgramPolls reads. kOk when it is set;
// ORVAN_E_REQUEST_NOT_COMPLETED when it never was; the read's error when the program answers at
// the loader's station and its line is not switched.
Status PollRunningBit(ComHandle handle, std::uint32_t programStation, std::uint32_t loaderStation,
                      std::uint32_t lineParameters, OrvanBool checkCarrier, ProgramLine* line) {
  const bool sameStation = StationByte(programStation) == StationByte(loaderStation);
  for (int poll = 0; poll < kProgramPolls; ++poll) {
    plat::sleepMs(poll == 0 ? kFirstStartPollPauseMs : kStartPollPauseMs);
    int32_t running = 0;
    const Status read = Read(handle, 0, programStation, kRunningBitType, kRunningBitIndex, 1,
                             &running, checkCarrier);
    if (read == kOk) {
      if (running != 0) return kOk;
      continue;
    }
    if (lineParameters == 0) {
      if (sameStation) return read;
      continue;
    }
    line->Switch();
  }
  return ORVAN_E_REQUEST_NOT_COMPLETED;
}

}  // namespace

Status StopProgram(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                   OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  const std::uint8_t frame[] = {StationByte(station), 0x16, kLoaderStopProgram};
  for (int attempt = 0; attempt < kProgramPolls; ++attempt) {
    DeviceAnswer a;
    const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
    if (exchanged != kOk) return exchanged;
    if (!a.has(3)) return ORVAN_E_COMM;  // no state byte in the answer
    if (a.bytes[3] == kProgramStoppedMark) return kOk;
    plat::sleepMs(kStopPollPauseMs);
  }
  return ORVAN_E_REQUEST_NOT_COMPLETED;
}

Status StartProgram(ComHandle handle, std::int32_t deviceType, std::uint32_t programStation,
                    std::uint32_t loaderStation, std::uint32_t lineParameters,
                    std::uint32_t options) {
  // The library keeps 3 attempts after a start.
  SetNumberOfRetries(kStartRetries);
  ProgramLine line(handle, lineParameters);
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  const OrvanBool checkCarrier = (options & 1u) != 0 ? 1 : 0;
  const std::uint8_t frame[] = {StationByte(loaderStation), kStartFunction,
                                static_cast<std::uint8_t>((options >> 1) & 0xFFu)};
  DeviceAnswer a;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
  if (exchanged != kOk) return exchanged;
  const Status polled =
      PollRunningBit(handle, programStation, loaderStation, lineParameters, checkCarrier, &line);
  if (polled == kOk) return kOk;  // the port stays where the program answered
  line.PutSavedBack();
  return polled;
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanStopProgram(ComHandle handle, int32_t deviceType, uint32_t station,
                                     OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::StopProgram(handle, deviceType, station, checkCarrier));
}

OrvanBool ORVAN_API OrvanStartProgram(ComHandle handle, int32_t deviceType, uint32_t programStation,
                                      uint32_t loaderStation, uint32_t lineParameters,
                                      uint32_t options) {
  return orvan::FinishCall(orvan::StartProgram(handle, deviceType, programStation, loaderStation,
                                               lineParameters, options));
}

}  // extern "C"
