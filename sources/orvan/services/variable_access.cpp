// Reading and writing bits, words and double words, by variable type and index or by absolute
// address: one request per call.
#include <cstring>

#include "engine/device_exchange.h"
#include "orvan.h"
#include "services/device_reads.h"
#include "services/variable_types.h"

namespace orvan {
namespace {

// Carries bits, words and double words to and from an RTU as Modbus requests. A call by type and
// index has its address and kind resolved by ValidateAddress, then joins the absolute path, which
// checks the arguments, builds the frame and hands it to ExchangeWithDevice. Units gives the
// quantity put on the wire and DataBytes the room the values take, and the size checks rest on
// these two. Callers pass one int32 per value, whatever its kind. Nothing is kept between calls.
constexpr std::uint8_t kReadBits = 1;
constexpr std::uint8_t kReadRegisters = 4;
constexpr std::uint8_t kWriteBit = 5;
constexpr std::uint8_t kWriteRegister = 6;
constexpr std::uint8_t kWriteBits = 15;
constexpr std::uint8_t kWriteRegisters = 16;
// Station, function, address, quantity, byte count before the data; 256 bytes with check bytes.
constexpr std::size_t kMultipleWriteHeader = 7;
// Comes to 247, so the byte count fits its single byte. That allows 1976 bits, 123 words (246
// bytes) or 61 double words (244 bytes).
constexpr std::size_t kMaxWriteDataBytes = 256 - kMultipleWriteHeader - 2;

// Keeps other kinds away from DataBytes, DecodeValues and PackValues, whose last branch treats
// whatever is neither bit nor word as a double word.
bool KnownKind(std::int32_t kind) {
  return kind == kBit || kind == kWord || kind == kDoubleWord;
}

// Registers or bits a request covers: double words take two registers each.
std::uint32_t Units(std::int32_t kind, std::int32_t count) {
  // Needs a count that is not negative. The product is taken unsigned, so even 2147483647 double
  // words give 4294967294 and do not wrap before the limit check.
  return static_cast<std::uint32_t>(count) * (kind == kDoubleWord ? 2u : 1u);
}

// Bytes the values take in an answer or in a multiple write.
std::size_t DataBytes(std::int32_t kind, std::int32_t count) {
  const std::size_t n = static_cast<std::size_t>(count);
  switch (kind) {
    case kBit:
      // Rounds up to whole bytes: 10 bits take (10 + 7) / 8 = 2.
      return (n + 7) / 8;
    case kWord:
      return 2 * n;
    default:
      return 4 * n;
  }
}

// Checks shared by the absolute reads and writes.
bool ArgumentsFit(std::int32_t kind, std::uint32_t address, std::int32_t count,
                  const void* values) {
  // The sign of count must be tested before Units, which casts it to unsigned.
  if (!KnownKind(kind) || count < 0 || address > 0xFFFFu) return false;
  // The quantity has two bytes in the frame, so at most 32767 double words pass here.
  if (Units(kind, count) > 0xFFFFu) return false;
  // With count 0 the values are never touched, so a null pointer is accepted.
  return count == 0 || values != nullptr;
}

// Fills bytes 2 to 5, high byte first; the caller sets station and function. In a single write the
// quantity field carries the value itself.
std::size_t PutAddressAndQuantity(std::uint8_t* frame, std::uint32_t address,
                                  std::uint32_t quantity) {
  frame[2] = static_cast<std::uint8_t>(address >> 8);
  frame[3] = static_cast<std::uint8_t>(address);
  frame[4] = static_cast<std::uint8_t>(quantity >> 8);
  frame[5] = static_cast<std::uint8_t>(quantity);
  return 6;
}

// Does no bounds check: the caller must have made sure that the answer holds DataBytes(kind,
// count) data bytes.
void DecodeValues(const DeviceAnswer& a, std::int32_t kind, std::int32_t count,
                  std::int32_t* values) {
  // The data follow station, function and byte count.
  const std::uint8_t* d = a.bytes + 3;
  for (std::int32_t i = 0; i < count; ++i) {
    switch (kind) {
      case kBit:
        // Bits come lowest first: value 10 is bit 2 of the second data byte.
        values[i] = (d[i / 8] >> (i % 8)) & 1;
        break;
      case kWord:
        // Words are unsigned: the bytes FF FE give 65534, not -2.
        values[i] = (d[2 * i] << 8) | d[2 * i + 1];
        break;
      default: {
        // Each byte is widened to unsigned first, as a top byte of 0x80 or more shifted by 24
        // would not fit an int.
        const std::uint32_t v = (std::uint32_t{d[4 * i]} << 24) |
                                (std::uint32_t{d[4 * i + 1]} << 16) |
                                (std::uint32_t{d[4 * i + 2]} << 8) | d[4 * i + 3];
        // Double words come out signed: FF FF FF FE gives -2.
        values[i] = static_cast<std::int32_t>(v);
      }
    }
  }
}

Status WriteSingle(ComHandle handle, std::uint8_t station, std::int32_t kind, std::uint32_t address,
                   std::int32_t value, OrvanBool checkCarrier) {
  std::uint8_t frame[6] = {station};
  if (kind == kBit) {
    frame[1] = kWriteBit;
    // Modbus function 5 knows two values, FF00 for on and 0000 for off; any nonzero value counts
    // as on.
    PutAddressAndQuantity(frame, address, value != 0 ? 0xFF00u : 0x0000u);
  } else {
    frame[1] = kWriteRegister;
    // Only the low 16 bits are sent: -1 goes out as FFFF, 65536 as 0.
    PutAddressAndQuantity(frame, address, static_cast<std::uint32_t>(value) & 0xFFFFu);
  }
  DeviceAnswer answer;
  return ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
}

// The inverse of DecodeValues; out must have room for DataBytes(kind, count) bytes.
std::size_t PackValues(std::int32_t kind, std::int32_t count, const std::int32_t* values,
                       std::uint8_t* out) {
  const std::size_t bytes = DataBytes(kind, count);
  // Bits are only ORed in below, so the bytes must start at zero; this also leaves the spare bits
  // of the last byte 0.
  std::memset(out, 0, bytes);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t v = static_cast<std::uint32_t>(values[i]);
    if (kind == kBit) {
      // The values 1, 0, 1 pack to 0x05.
      if (v != 0) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1u << (i % 8)));
    } else if (kind == kWord) {
      out[2 * i] = static_cast<std::uint8_t>(v >> 8);
      out[2 * i + 1] = static_cast<std::uint8_t>(v);
    } else {
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
    }
  }
  return bytes;
}

Status WriteMultiple(ComHandle handle, std::uint8_t station, std::int32_t kind,
                     std::uint32_t address, std::int32_t count, const std::int32_t* values,
                     OrvanBool checkCarrier) {
  // A byte count of one byte, a request of at most 256 bytes: 247 data bytes.
  if (DataBytes(kind, count) > kMaxWriteDataBytes) return ORVAN_E_INVALID_ARGUMENT;
  // A fixed buffer of 254 bytes; the size check above must come first, or PackValues could write
  // past its end.
  std::uint8_t frame[kMultipleWriteHeader + kMaxWriteDataBytes] = {station};
  frame[1] = kind == kBit ? kWriteBits : kWriteRegisters;
  // Two double words give quantity 4 but byte count 8, in a frame of 15 bytes.
  PutAddressAndQuantity(frame, address, Units(kind, count));
  const std::size_t bytes = PackValues(kind, count, values, frame + kMultipleWriteHeader);
  frame[6] = static_cast<std::uint8_t>(bytes);
  DeviceAnswer answer;
  return ExchangeWithDevice(handle, frame, kMultipleWriteHeader + bytes, &answer, checkCarrier);
}

}  // namespace

Status ReadAbsolute(ComHandle handle, std::uint32_t station, std::int32_t kind,
                    std::uint32_t address, std::int32_t count, std::int32_t* values,
                    OrvanBool checkCarrier) {
  if (!ArgumentsFit(kind, address, count, values)) return ORVAN_E_INVALID_ARGUMENT;
  std::uint8_t frame[6] = {StationByte(station), kind == kBit ? kReadBits : kReadRegisters};
  PutAddressAndQuantity(frame, address, Units(kind, count));
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  // The answer must hold every value asked for; a shorter one is refused, values untouched.
  const std::size_t needed = DataBytes(kind, count);
  // The last data byte has index 2 + needed: three words need 6 bytes and end at index 8. As the
  // byte count is a single byte, a read of more than 255 data bytes, such as 128 words, ends here
  // too.
  if (!answer.has(2) || answer.bytes[2] < needed || (needed > 0 && !answer.has(2 + needed))) {
    return ORVAN_E_COMM;
  }
  DecodeValues(answer, kind, count, values);
  return kOk;
}

Status WriteAbsolute(ComHandle handle, std::uint32_t station, std::int32_t kind,
                     std::uint32_t address, std::int32_t count, const std::int32_t* values,
                     OrvanBool checkCarrier) {
  // In Modbus, station 0 addresses all stations at once and none of them answers, so a write to it
  // is refused.
  if (StationByte(station) == 0) return ORVAN_E_INVALID_ARGUMENT;
  if (!ArgumentsFit(kind, address, count, values)) return ORVAN_E_INVALID_ARGUMENT;
  // One bit or one word goes out as function 5 or 6. A double word is two units and takes the
  // multiple write, as does count 0, for which values[0] must not be read.
  if (Units(kind, count) == 1) {
    return WriteSingle(handle, StationByte(station), kind, address, values[0], checkCarrier);
  }
  return WriteMultiple(handle, StationByte(station), kind, address, count, values, checkCarrier);
}

// A reference that does not validate fails with ORVAN_E_INVALID_ARGUMENT, whatever the reason.
Status Read(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
            std::int32_t variableType, std::int32_t index, std::int32_t count, std::int32_t* values,
            OrvanBool checkCarrier) {
  std::uint32_t address = 0, kind = 0;
  if (ValidateAddress(deviceType, variableType, index, count, &address, &kind) != kOk) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  // ValidateAddress takes count 0 as 1 for its own check only; the request still goes out with
  // quantity 0.
  return ReadAbsolute(handle, station, static_cast<std::int32_t>(kind), address, count, values,
                      checkCarrier);
}

Status Write(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
             std::int32_t variableType, std::int32_t index, std::int32_t count,
             const std::int32_t* values, OrvanBool checkCarrier) {
  std::uint32_t address = 0, kind = 0;
  if (ValidateAddress(deviceType, variableType, index, count, &address, &kind) != kOk) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  // The table's largest counts, 1600 bits or 100 words, need 200 data bytes, so they stay within
  // the 247 of a multiple write.
  return WriteAbsolute(handle, station, static_cast<std::int32_t>(kind), address, count, values,
                       checkCarrier);
}

}  // namespace orvan

// kind takes the ValueKind numbers: 0 for bits, 1 for words, 2 for double words.
OrvanBool ORVAN_API OrvanReadAbsolute(ComHandle handle, uint32_t station, int32_t kind,
                                      uint32_t address, int32_t count, int32_t* values,
                                      OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadAbsolute(handle, station, kind, address, count, values, checkCarrier));
}

OrvanBool ORVAN_API OrvanWriteAbsolute(ComHandle handle, uint32_t station, int32_t kind,
                                       uint32_t address, int32_t count, const int32_t* values,
                                       OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::WriteAbsolute(handle, station, kind, address, count, values, checkCarrier));
}

// A deviceType of -1 skips the match between device and type code, but not the range and rule
// checks.
OrvanBool ORVAN_API OrvanRead(ComHandle handle, int32_t deviceType, uint32_t station,
                              int32_t variableType, int32_t index, int32_t count, int32_t* values,
                              OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::Read(handle, deviceType, station, variableType, index, count, values, checkCarrier));
}

OrvanBool ORVAN_API OrvanWrite(ComHandle handle, int32_t deviceType, uint32_t station,
                               int32_t variableType, int32_t index, int32_t count,
                               const int32_t* values, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::Write(handle, deviceType, station, variableType, index, count, values, checkCarrier));
}
