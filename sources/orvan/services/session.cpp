// Log-on, identification and the raw identification answer.
#include "services/session.h"

#include <cstddef>
#include <cstring>

#include "engine/device_exchange.h"
#include "services/device_reads.h"
#include "services/remembered_logon.h"
#include "services/rtu_date.h"

namespace orvan {
namespace {

static_assert(sizeof(LogonInfo) == 64, "LogonInfo is 64 bytes");
static_assert(offsetof(LogonInfo, station) == 2, "LogonInfo layout");
static_assert(offsetof(LogonInfo, statusBits) == 4, "LogonInfo layout");
static_assert(offsetof(LogonInfo, textA) == 5, "LogonInfo layout");
static_assert(offsetof(LogonInfo, osVersion) == 18, "LogonInfo layout");
static_assert(offsetof(LogonInfo, wordA) == 20, "LogonInfo layout");
static_assert(offsetof(LogonInfo, wordB) == 22, "LogonInfo layout");
static_assert(offsetof(LogonInfo, modelName) == 24, "LogonInfo layout");
static_assert(offsetof(LogonInfo, rawInfo) == 37, "LogonInfo layout");
static_assert(offsetof(LogonInfo, textB) == 43, "LogonInfo layout");
static_assert(offsetof(LogonInfo, wordC) == 56, "LogonInfo layout");
static_assert(offsetof(LogonInfo, time) == 60, "LogonInfo layout");

constexpr std::uint8_t kLogonFunction = 0x1F;
constexpr std::size_t kLogonFrameSize = 15;
constexpr std::uint8_t kExtendedAnswerBit = 0x40;
constexpr std::uint8_t kStatusBitsMask = 0x3F;
constexpr std::uint8_t kExtendedAnswerVersion = 1;
// Last answer byte each layout reads.
constexpr std::size_t kExtendedAnswerLastByte = 63;
constexpr std::size_t kOlderAnswerLastByte = 90;
// Byte 4 (the layout bit and the status bits) is the last one both layouts share.
constexpr std::size_t kCommonAnswerLastByte = 4;
// The older answer's osVersion below this gives wordA 512, else 768.
constexpr std::uint16_t kOlderWordAThreshold = 5100;

// Password as sent: at most 8 characters, a to z upper-cased, NUL-padded.
LogonCredentials MakeCredentials(const char* password, std::uint32_t logonCode) {
  LogonCredentials c = {};
  if (password != nullptr) {
    for (int i = 0; i < kLogonPasswordLength && password[i] != '\0'; ++i) {
      char ch = password[i];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      c.password[i] = ch;
    }
  }
  c.code = static_cast<std::uint16_t>(logonCode & 0xFFFFu);
  return c;
}

void BuildLogonFrame(std::uint8_t station, const LogonCredentials& c, std::uint8_t mode,
                     std::uint8_t frame[kLogonFrameSize]) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  frame[0] = station;
  frame[1] = kLogonFunction;
  std::memcpy(frame + 2, c.password, kLogonPasswordLength);
  for (int i = 0; i < 4; ++i) frame[10 + i] = kHexDigits[(c.code >> (12 - 4 * i)) & 0xF];
  frame[14] = mode;
}

// Copies a text field of the answer (length characters) and places its NUL after the last
// character that is not a blank, the first character always kept.
void CopyTrimmedText(char* field, const std::uint8_t* text, std::size_t length) {
  std::memcpy(field, text, length);
  std::size_t end = length;
  while (end > 1 && field[end - 1] == ' ') --end;
  field[end] = '\0';
}

void FillFromExtendedAnswer(const DeviceAnswer& a, LogonInfo* info) {
  info->deviceType = a.wordHighFirst(6);
  CopyTrimmedText(info->modelName, a.bytes + 8, 12);
  std::memcpy(info->rawInfo, a.bytes + 20, sizeof info->rawInfo);
  info->osVersion = a.wordHighFirst(26);
  info->wordB = a.wordHighFirst(28);
  info->wordA = a.wordHighFirst(30);
  CopyTrimmedText(info->textA, a.bytes + 34, 12);
  info->time = static_cast<std::uint32_t>(a.bytes[46]) |
               (static_cast<std::uint32_t>(a.bytes[47]) << 8) |
               (static_cast<std::uint32_t>(a.bytes[48]) << 16) |
               (static_cast<std::uint32_t>(a.bytes[49]) << 24);
  CopyTrimmedText(info->textB, a.bytes + 50, 12);
  info->wordC = a.wordHighFirst(62);
}

// Gives the status of the loader-status read, which the log-on tolerates.
Status FillFromOlderAnswer(ComHandle handle, const DeviceAnswer& a, LogonInfo* info,
                           OrvanBool checkCarrier) {
  info->deviceType = 0;
  CopyTrimmedText(info->textA, a.bytes + 51, 8);
  info->osVersion = a.wordLowFirst(67);
  info->wordA = info->osVersion < kOlderWordAThreshold ? 512 : 768;
  info->wordB = 0;
  std::memcpy(info->modelName, "Zelk", 5);
  info->time = static_cast<std::uint32_t>(RtuDateToTime(a.bytes + 77));
  CopyTrimmedText(info->textB, a.bytes + 83, 8);
  info->wordC = 0;
  std::memset(info->rawInfo, 0, sizeof info->rawInfo);
  // The loader's status stands in for the identity bytes the older answer lacks; an RTU that
  // does not give it still logs on.
  LoaderStatus status;
  const Status read = GetLoaderStatus(handle, 0, info->station, &status, checkCarrier);
  if (read == kOk) std::memcpy(info->rawInfo, status.bytes + 3, 4);
  return read;
}

// Mode 3: a one-coil read of station 0 that any station answers.
Status FindStation(ComHandle handle, LogonInfo* info, OrvanBool checkCarrier) {
  const std::uint8_t frame[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  info->station = answer.bytes[0];
  return kOk;
}

// *tolerated (when not null) receives the status of a step that failed without failing the
// log-on: the loader-status read after an older answer.
Status LogOn(ComHandle handle, std::uint8_t station, const LogonCredentials& credentials,
             std::uint8_t mode, LogonInfo* info, OrvanBool checkCarrier,
             Status* tolerated = nullptr) {
  std::uint8_t frame[kLogonFrameSize];
  BuildLogonFrame(station, credentials, mode, frame);
  DeviceAnswer a;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
  if (exchanged != kOk) return exchanged;
  if (!a.has(kCommonAnswerLastByte)) return ORVAN_E_COMM;  // too short for any log-on answer
  info->station = a.bytes[0];
  info->rtuByte = a.bytes[3];
  info->statusBits = a.bytes[4] & kStatusBitsMask;
  if ((a.bytes[4] & kExtendedAnswerBit) != 0) {
    if (!a.has(5) || a.bytes[5] != kExtendedAnswerVersion) {
      return a.has(5) ? ORVAN_E_UNKNOWN_ANSWER_VERSION : ORVAN_E_COMM;
    }
    if (!a.has(kExtendedAnswerLastByte)) return ORVAN_E_COMM;
    FillFromExtendedAnswer(a, info);
    return kOk;
  }
  if (!a.has(kOlderAnswerLastByte)) return ORVAN_E_COMM;
  const Status read = FillFromOlderAnswer(handle, a, info, checkCarrier);
  if (tolerated != nullptr) *tolerated = read;
  return kOk;
}

Status GetZelkInfo(ComHandle handle, std::uint32_t station, std::uint8_t* info,
                   OrvanBool checkCarrier) {
  // The three bytes of the header must fit.
  if (info == nullptr || info[0] < 3) return ORVAN_E_INVALID_ARGUMENT;
  // An empty password, four zero bytes in place of the code, mode 2; nothing is remembered.
  std::uint8_t frame[kLogonFrameSize] = {};
  frame[0] = StationByte(station);
  frame[1] = kLogonFunction;
  frame[14] = ORVAN_LOGON_MODE_IDENTIFY;
  DeviceAnswer a;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
  if (exchanged != kOk) return exchanged;
  if (!a.has(kCommonAnswerLastByte)) return ORVAN_E_COMM;
  info[1] = a.bytes[0];
  if ((a.bytes[4] & kExtendedAnswerBit) == 0) {
    info[2] = 0xFF;
    return kOk;
  }
  info[2] = 0;
  // The answer's bytes 3 onward land at the same offsets, cut to the capacity.
  const std::size_t capacity = info[0];
  const std::size_t content = a.contentLength();  // answer bytes 0 .. content - 1
  const std::size_t filled = content <= capacity ? content : capacity;
  std::memcpy(info + 3, a.bytes + 3, filled - 3);
  info[0] = static_cast<std::uint8_t>(filled);
  return kOk;
}

}  // namespace

Status ReidentifyRtu(ComHandle handle, std::uint32_t* station, std::uint32_t* rtuByte,
                     std::int32_t* deviceType, std::uint32_t* osVersion, OrvanBool checkCarrier) {
  LogonCredentials credentials;
  if (!RecallLogon(&credentials)) return SystemStatus();
  LogonInfo info = {};
  const Status identified = LogOn(handle, StationByte(*station), credentials,
                                  ORVAN_LOGON_MODE_IDENTIFY, &info, checkCarrier);
  if (identified != kOk) return identified;
  *station = info.station;
  *rtuByte = info.rtuByte;
  *deviceType = info.deviceType;
  *osVersion = info.osVersion;
  return kOk;
}

bool Reidentify(ComHandle handle, std::uint32_t* station, std::uint32_t* rtuByte,
                std::int32_t* deviceType, std::uint32_t* osVersion, OrvanBool checkCarrier) {
  return FinishCall(ReidentifyRtu(handle, station, rtuByte, deviceType, osVersion, checkCarrier)) !=
         0;
}

}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanLogon(ComHandle handle, uint32_t station, const char* password,
                               uint32_t logonCode, uint32_t mode, LogonInfo* info,
                               OrvanBool checkCarrier) {
  if (info == nullptr) return orvan::FinishCall(ORVAN_E_INVALID_ARGUMENT);
  const std::uint8_t modeByte = static_cast<std::uint8_t>(mode & 0xFFu);
  if (modeByte == ORVAN_LOGON_MODE_FIND_STATION) {
    return orvan::FinishCall(orvan::FindStation(handle, info, checkCarrier));
  }
  const orvan::LogonCredentials credentials = orvan::MakeCredentials(password, logonCode);
  // Remembered before the request goes out, whatever its outcome. A lock not obtained fails with
  // the last error its wait left.
  if (modeByte == ORVAN_LOGON_MODE_REMEMBER && !orvan::RememberLogon(credentials)) return 0;
  orvan::Status tolerated = orvan::kOk;
  const orvan::Status status = orvan::LogOn(handle, orvan::StationByte(station), credentials,
                                            modeByte, info, checkCarrier, &tolerated);
  return orvan::FinishCall(status, tolerated);
}

OrvanBool ORVAN_API OrvanGetZelkInfo(ComHandle handle, uint32_t station, uint8_t* info,
                                     OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GetZelkInfo(handle, station, info, checkCarrier));
}

}  // extern "C"
