// The control block of a sampling table (function 0x18), decoded by device type and version.
#include "engine/device_exchange.h"
#include "history/sampling_download.h"
#include "services/rtu_date.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadSamplingBlock = 0x18;
constexpr std::int32_t kFirstSamplingTable = 3;
// The request carries the table as one byte counted from table 3, so table 258 is sent as 255 and
// is the last that fits.
constexpr std::int32_t kLastSamplingTable = kFirstSamplingTable + 255;
// Data bytes each layout needs: D[0..29]; D[0..35] with the bank fields; D[36..37] for BankEnd.
constexpr std::size_t kBaseData = 30;
constexpr std::size_t kBankData = 36;
constexpr std::size_t kBankEndData = 38;
// Data bytes behind an answer of 41 bytes in all (station, function, byte count, check bytes).
constexpr std::size_t kShortAnswerData = 41 - 5;

// The answer's data bytes D[0..size-1], after the byte count.
struct ControlData {
  const std::uint8_t* d;
  std::size_t size;

  // Bytes 0x12, 0x34 give 0x1234 here and 0x3412 in lowFirst. None of these readers checks the
  // index, so the decoders compare size with their layout first.
  std::uint16_t highFirst(std::size_t i) const {
    return static_cast<std::uint16_t>((d[i] << 8) | d[i + 1]);
  }
  std::uint16_t lowFirst(std::size_t i) const {
    return static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8));
  }
  std::uint32_t lowFirst32(std::size_t i) const {
    // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<std::uint32_t>(d[i + 3]) << 24);
  }
};

std::uint32_t PeriodType0(const ControlData& c, std::uint32_t osVersion) {
  // From version 5000 D[27] is an index into the table of seconds, held at 19 so that a larger
  // code gives 43200. Before that it is a number of units chosen by D[28]: 2 with unit 0 is 7200
  // seconds, with unit 1 it is 120.
  if (osVersion >= 5000) return SamplePeriodCodes[c.d[27] > 19 ? 19 : c.d[27]];
  if (c.d[28] == 0) return c.d[27] * 3600u;
  if (c.d[28] == 1) return c.d[27] * 60u;
  return c.d[27];
}

// Format and SizeRecord from the upper two bits of D[29].
void FormatType0(std::uint8_t bits, SamplingFcb* fcb) {
  // Both tables share the index: D[29] = 0xC0 gives bits 3, hence Format 3 with 4-byte samples.
  static const std::int32_t kFormat[4] = {1, 0, 2, 3};
  static const std::int32_t kSize[4] = {2, 1, 2, 4};
  fcb->Format = kFormat[bits & 3];
  fcb->SizeRecord = kSize[bits & 3];
}

Status DecodeType0(const ControlData& c, std::uint32_t osVersion, SamplingFcb* fcb) {
  const bool banks = osVersion >= 5130;
  if (c.size < (banks ? kBankData : kBaseData)) return ORVAN_E_COMM;
  const std::int64_t t = RtuDateToTime(c.d + 11);
  // A negative time marks a date that cannot be used; the block is still decoded, and PlanTable
  // decides what to do with the table.
  fcb->lastSampleTimeValid = t >= 0;
  fcb->LastSampleTime = t >= 0 ? static_cast<std::uint32_t>(t) : 0;
  fcb->SamplePeriod = PeriodType0(c, osVersion);
  // Only Address changes byte order with the version; the ring's bounds and pointer stay high byte
  // first.
  fcb->Address = osVersion < 5000 ? c.highFirst(25) : c.lowFirst(25);
  fcb->Bottom = c.highFirst(21);
  fcb->Top = c.highFirst(23);
  fcb->Pointeur = c.highFirst(6);
  fcb->Bouclage = (c.d[17] >> 7) & 1;
  FormatType0(static_cast<std::uint8_t>(c.d[29] >> 6), fcb);
  fcb->Type = c.d[29] & 3;
  if (banks) {
    fcb->BankEc = c.d[17] & 1;
    fcb->BankExt = (c.d[35] >> 7) & 1;
    fcb->BankOrg = c.d[35] & 0x1F;
  }
  // BankEnd comes with answers longer than 41 bytes; one that stops inside it gives none.
  if (osVersion >= 5300 && c.size > kShortAnswerData && c.size >= kBankEndData) {
    // This reads D[36] and D[37], so 37 data bytes are not enough.
    fcb->BankEnd = c.highFirst(36);
  }
  return kOk;
}

Status DecodeType257(const ControlData& c, SamplingFcb* fcb) {
  if (c.size < kBaseData) return ORVAN_E_COMM;
  fcb->LastSampleTime = c.lowFirst32(25);
  // The period is sent in minutes: 15 becomes 900 seconds.
  fcb->SamplePeriod = c.lowFirst(3) * 60u;
  fcb->Address = c.lowFirst(1);
  fcb->Bottom = c.lowFirst(9);
  fcb->Top = c.lowFirst(11);
  fcb->Pointeur = c.lowFirst(15);
  fcb->Bouclage = c.d[29] == 2 ? 1 : 0;
  // Sign extension turns 0xFF into -1, which UsableLayout then rejects, as it does for SizeRecord.
  fcb->Format = static_cast<std::int8_t>(c.d[7]);
  fcb->SizeRecord = static_cast<std::int8_t>(c.d[6]);
  fcb->Type = c.d[5] & 3;
  return kOk;
}

}  // namespace

// Periods in seconds; PeriodType0 limits its index to 19, so that limit must follow the size of
// this table.
const std::uint32_t SamplePeriodCodes[20] = {
    1, 1, 2, 4, 5, 10, 15, 30, 60, 120, 240, 300, 600, 900, 1800, 3600, 7200, 14400, 21600, 43200};

Status ZelkReadSamplingFcb(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                           std::int32_t table, std::uint32_t osVersion, SamplingFcb* fcb,
                           OrvanBool checkCarrier) {
  if (deviceType != 0 && deviceType != 257) return ORVAN_E_INVALID_DEVICE_TYPE;
  if (table < kFirstSamplingTable || table > kLastSamplingTable) {
    return ORVAN_E_INVALID_TABLE;
  }
  const std::uint8_t frame[4] = {StationByte(station), kReadSamplingBlock,
                                 static_cast<std::uint8_t>(table - kFirstSamplingTable), 0x00};
  DeviceAnswer answer;
  if (Status s = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier); s != kOk) {
    return s;
  }
  if (!answer.has(2)) return ORVAN_E_COMM;
  const ControlData data{answer.bytes + 3, answer.contentLength() - 3};
  // An answer with no data bytes means the table does not exist, while one too short for its
  // layout is a communication error.
  if (data.size == 0) return ORVAN_E_INVALID_TABLE;
  *fcb = SamplingFcb{};
  return deviceType == 0 ? DecodeType0(data, osVersion, fcb) : DecodeType257(data, fcb);
}

}  // namespace orvan
