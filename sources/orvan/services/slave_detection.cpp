// Finding an RTU and its line speed on a serial line.
#include <cstdint>

#include "engine/comm_settings.h"
#include "engine/device_exchange.h"
#include "orvan.h"
#include "platform/serial.h"
#include "services/serial_line.h"
#include "transport/ports.h"

namespace orvan {
namespace {

struct ProbeLine {
  std::uint32_t baudRate;
  std::uint8_t parity;
};

// The line settings a scan tries, in order: the first with even parity, the others with none.
constexpr ProbeLine kProbeBaudRates[] = {
    {9600, plat::kEvenParity}, {115200, plat::kNoParity}, {57600, plat::kNoParity},
    {38400, plat::kNoParity},  {28800, plat::kNoParity},  {19200, plat::kNoParity},
    {14400, plat::kNoParity},  {9600, plat::kNoParity},   {4800, plat::kNoParity},
    {2400, plat::kNoParity},   {1200, plat::kNoParity},
};

constexpr std::uint32_t kProbeTimeoutMs = 400;
constexpr std::uint32_t kScanOption = 1;

// A one-coil read of the station; on an answer the station becomes the answering address.
Status ProbeStation(ComHandle handle, std::uint32_t* station, OrvanBool checkCarrier) {
  const std::uint8_t frame[] = {StationByte(*station), 0x01, 0x00, 0x00, 0x00, 0x01};
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  *station = answer.bytes[0];
  return kOk;
}

// The port's read time-outs, set to the probe's for the detection and put back after it.
class ProbeTimeouts {
 public:
  explicit ProbeTimeouts(ComHandle handle) : handle_(handle) {
    saved_ok_ = plat::getCommTimeouts(handle, &saved_);
    if (saved_ok_) SetReadTimeout(handle, kProbeTimeoutMs);
  }
  ~ProbeTimeouts() {
    if (saved_ok_) plat::setCommTimeouts(handle_, saved_);
  }
  ProbeTimeouts(const ProbeTimeouts&) = delete;
  ProbeTimeouts& operator=(const ProbeTimeouts&) = delete;

 private:
  ComHandle handle_;
  plat::CommTimeouts saved_;
  bool saved_ok_ = false;
};

// Tries every line of the scan but the one the port was at and those the port refuses. When no
// line answers: the error of the last probe or of the last line refused, whichever came last.
Status ScanLines(ComHandle handle, const plat::Dcb& saved, std::uint32_t* station,
                 OrvanBool checkCarrier, Status firstProbe) {
  Status last = firstProbe;
  for (const ProbeLine& line : kProbeBaudRates) {
    if (line.baudRate == saved.baudRate && line.parity == saved.parity) continue;
    // A line the port refuses is not probed: the probe would repeat one at the previous line.
    if (!SetSerialLine(handle, line.baudRate, line.parity)) {
      last = SystemStatus();
      continue;
    }
    last = ProbeStation(handle, station, checkCarrier);
    if (last == kOk) return kOk;
  }
  return last;
}

// Detection on a serial port: probe time-out, optional scan, line kept where the RTU answered.
Status DetectOnSerialLine(ComHandle handle, const plat::Dcb& saved, bool scan,
                          std::uint32_t* station, std::uint32_t* baudRate, std::uint32_t* parity,
                          OrvanBool checkCarrier) {
  ProbeTimeouts timeouts(handle);
  Status found = ProbeStation(handle, station, checkCarrier);
  if (found != kOk && scan) found = ScanLines(handle, saved, station, checkCarrier, found);
  if (found != kOk) {
    RestoreSerialLine(handle, saved);
    return found;
  }
  plat::Dcb now = saved;
  plat::getCommState(handle, &now);
  if (baudRate != nullptr) *baudRate = now.baudRate;
  if (parity != nullptr) *parity = now.parity;
  return kOk;
}

Status DetectSlave(ComHandle handle, std::uint32_t options, std::uint32_t* station,
                   std::uint32_t* baudRate, std::uint32_t* parity, OrvanBool checkCarrier) {
  if (station == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  // One attempt per probe, for the whole process while the detection runs.
  const int32_t previousRetries = SetNumberOfRetries(1);
  Status found;
  plat::Dcb saved;
  if (ReadSerialLine(handle, &saved)) {
    found = DetectOnSerialLine(handle, saved, (options & kScanOption) != 0, station, baudRate,
                               parity, checkCarrier);
  } else {
    // A TCP connection or a lent channel: one probe, no line to scan; the line is reported as 0.
    found = ProbeStation(handle, station, checkCarrier);
    if (found == kOk && baudRate != nullptr) *baudRate = 0;
    if (found == kOk && parity != nullptr) *parity = 0;
  }
  SetNumberOfRetries(previousRetries);
  return found;
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanDetectSlave(ComHandle handle, uint32_t options,
                                                uint32_t* station, uint32_t* baudRate,
                                                uint32_t* parity, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::DetectSlave(handle, options, station, baudRate, parity, checkCarrier));
}
