// The RTUs' string variables: read with one register read whose answer carries the text, written
// with a 63-byte frame that has no byte count.
#include <cstring>
#include <string>

#include "engine/device_exchange.h"
#include "orvan.h"
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadRegisters = 4;
constexpr std::uint8_t kWriteRegisters = 16;
constexpr std::size_t kWrittenTextLength = 63;
// The W variants go through an ANSI text of at most 256 bytes, terminator included.
constexpr std::size_t kAnsiTextCapacity = 256;

// Trailing spaces go; a text of only dots (or nothing) reads as empty.
std::string Tidy(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  if (text.find_first_not_of('.') == std::string::npos) text.clear();
  return text;
}

// The text of a string answer: its data bytes (the byte count, bounded by what arrived), from the
// RTU's OEM code page to the ANSI one, up to a NUL and at most maxLength characters.
std::string AnswerText(const DeviceAnswer& a, std::size_t maxLength) {
  const std::size_t arrived = a.contentLength() > 3 ? a.contentLength() - 3 : 0;
  const std::size_t count = a.has(2) ? std::min<std::size_t>(a.bytes[2], arrived) : 0;
  std::string text =
      plat::oemToAnsi(std::string(reinterpret_cast<const char*>(a.bytes + 3), count));
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (text.size() > maxLength) text.resize(maxLength);
  return Tidy(text);
}

// Length of a wide text up to its terminator, looking at most at limit characters; limit when
// there is no terminator within them.
std::size_t BoundedLength(const OrvanWChar* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

}  // namespace

Status ReadStringAbsolute(ComHandle handle, std::uint32_t station, std::uint32_t address,
                          char* buffer, std::int32_t bufferSize, OrvanBool checkCarrier) {
  if (buffer == nullptr || bufferSize < 1 || address > 0xFFFFu) return ORVAN_E_INVALID_ARGUMENT;
  const std::uint8_t frame[6] = {StationByte(station),
                                 kReadRegisters,
                                 static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(address),
                                 0x00,
                                 0x01};
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  const std::string text = AnswerText(answer, static_cast<std::size_t>(bufferSize) - 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return kOk;
}

Status WriteStringAbsolute(ComHandle handle, std::uint32_t station, std::uint32_t address,
                           const char* text, OrvanBool checkCarrier) {
  if (StationByte(station) == 0 || text == nullptr || address > 0xFFFFu) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  // Station, function, address, quantity 63, then 63 text bytes: no byte count.
  std::uint8_t frame[6 + kWrittenTextLength] = {StationByte(station),
                                                kWriteRegisters,
                                                static_cast<std::uint8_t>(address >> 8),
                                                static_cast<std::uint8_t>(address),
                                                0x00,
                                                static_cast<std::uint8_t>(kWrittenTextLength)};
  std::size_t length = 0;
  while (length < kWrittenTextLength && text[length] != '\0') ++length;
  std::memcpy(frame + 6, text, length);
  DeviceAnswer answer;
  return ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
}

namespace {

Status ReadStringAbsoluteWide(ComHandle handle, std::uint32_t station, std::uint32_t address,
                              OrvanWChar* buffer, std::int32_t bufferSize, OrvanBool checkCarrier) {
  if (buffer == nullptr || bufferSize < 1) return ORVAN_E_INVALID_ARGUMENT;
  char ansi[kAnsiTextCapacity];
  const std::int32_t ansiSize = std::min<std::int32_t>(bufferSize, kAnsiTextCapacity);
  const Status read = ReadStringAbsolute(handle, station, address, ansi, ansiSize, checkCarrier);
  if (read != kOk) return read;
  buffer[0] = 0;
  std::u16string wide;
  if (!plat::ansiToWide(ansi, &wide)) return SystemStatus();
  if (wide.size() + 1 > static_cast<std::size_t>(bufferSize)) {
    return plat::kErrorInsufficientBuffer;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(OrvanWChar));
  return kOk;
}

Status WriteStringAbsoluteWide(ComHandle handle, std::uint32_t station, std::uint32_t address,
                               const OrvanWChar* text, OrvanBool checkCarrier) {
  if (text == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  // The ANSI text and its terminator must fit 256 bytes.
  const std::size_t length = BoundedLength(text, kAnsiTextCapacity);
  if (length >= kAnsiTextCapacity) return plat::kErrorInsufficientBuffer;
  std::string ansi;
  if (!plat::wideToAnsi(std::u16string(text, text + length), &ansi)) return SystemStatus();
  if (ansi.size() >= kAnsiTextCapacity) return plat::kErrorInsufficientBuffer;
  return WriteStringAbsolute(handle, station, address, ansi.c_str(), checkCarrier);
}

}  // namespace
}  // namespace orvan

OrvanBool ORVAN_API OrvanReadStringAbsoluteA(ComHandle handle, uint32_t station, uint32_t address,
                                             char* buffer, int32_t bufferSize,
                                             OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadStringAbsolute(handle, station, address, buffer, bufferSize, checkCarrier));
}

OrvanBool ORVAN_API OrvanReadStringAbsoluteW(ComHandle handle, uint32_t station, uint32_t address,
                                             OrvanWChar* buffer, int32_t bufferSize,
                                             OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadStringAbsoluteWide(handle, station, address, buffer, bufferSize, checkCarrier));
}

OrvanBool ORVAN_API OrvanWriteStringAbsoluteA(ComHandle handle, uint32_t station, uint32_t address,
                                              const char* text, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::WriteStringAbsolute(handle, station, address, text, checkCarrier));
}

OrvanBool ORVAN_API OrvanWriteStringAbsoluteW(ComHandle handle, uint32_t station, uint32_t address,
                                              const OrvanWChar* text, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::WriteStringAbsoluteWide(handle, station, address, text, checkCarrier));
}
