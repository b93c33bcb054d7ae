// DriverError numbers and their texts (docs/driver-settings.md, "When a tag shows an error").
#include "iohost/driver_error_text.h"

#include "platform/last_error.h"

namespace iohost {
namespace {

// Turns a DriverError number into words. driverErrorText tries zero, then the table, then the
// Modbus exception range, and hands what is left to the platform as a system error. The order
// matters: a number in the table never reaches the system's wording, even where the system uses
// the same number. describeDriverError puts the number in front of the text.
struct ErrorText {
  std::int32_t error;
  const char* text;
};

const ErrorText kTexts[] = {
    {5, "the answer was longer than 255 bytes"},
    {6, "the answer's CRC was wrong"},
    {10, "the port took fewer bytes than the frame"},
    {11, "emptying the port before a probe failed"},
    {15, "command or request kind not supported"},
    {16, "a channel timer could not be created"},
    {17, "all 32 channels are open"},
    {18, "channel number not open"},
    {19, "a cancel found the request no longer queued"},
    {21, "no answer before the time-out, retransmissions used"},
    {22, "unit not online, or a unit option other than 0 or 1"},
    {23, "the unit was put offline after repeated failures"},
    {24, "value type not supported (or a read of no register)"},
    {25, "address space not supported"},
    {26, "no free unit slot on the channel"},
    {34, "the receive notification could not be registered"},
    {36, "that type cannot be written in that space"},
    {40, "the answer came from another slave or for another function"},
    {41, "the answer does not hold the requested block"},
    {42, "the answer does not hold the requested block"},
};

const char* exceptionName(std::int32_t n) {
  switch (n) {
    case 1:
      return "illegal function";
    case 2:
      return "illegal data address";
    case 3:
      return "illegal data value";
    case 4:
      return "device failure";
    case 6:
      return "device busy";
    default:
      // Null tells the caller to print the number alone.
      return nullptr;
  }
}

}  // namespace

std::string driverErrorText(std::int32_t error) {
  if (error == 0) return "";
  for (const ErrorText& e : kTexts) {
    if (e.error == error) return e.text;
  }
  // Numbers 257 to 511 carry a Modbus exception code above 256: 258 gives 2, "illegal data
  // address", while 261 gives 5, which has no name here.
  if (error > 256 && error < 512) {
    const std::int32_t n = error - 256;
    const char* name = exceptionName(n);
    std::string text = "the RTU answered with Modbus exception " + std::to_string(n);
    return name != nullptr ? text + ", " + name : text;
  }
  // A number of the host's port (a system or socket error): the system's words where it has some.
  const std::string words = plat::systemErrorWords(static_cast<std::uint32_t>(error));
  // A prefix test: rfind from position 0 can match only at the start of the text.
  if (words.rfind("error ", 0) == 0) return "an error code of the host's port, passed on";
  return "the host's port: " + words;
}

std::string describeDriverError(std::int32_t error) {
  std::string text = "DriverError " + std::to_string(error);
  std::string meaning = driverErrorText(error);
  // Zero has no meaning text, so it gives plain "DriverError 0"; 6 gives "DriverError 6 (the
  // answer's CRC was wrong)".
  return meaning.empty() ? text : text + " (" + meaning + ")";
}

}  // namespace iohost
