// The loader commands and their exports.
#include "services/loader.h"

#include <cstring>

#include "engine/comm_settings.h"
#include "engine/device_exchange.h"
#include "platform/serial.h"
#include "services/device_reads.h"
#include "transport/alternate_comm.h"
#include "transport/tcp_transport.h"
#include "transport/transport.h"

namespace orvan {
namespace {

// TakeLoaderAnswer fills this struct field by field from the answer and callers of the exports
// pass their own instance, so a size change would break both the copy and the callers' layout.
static_assert(sizeof(LoaderStatus) == 8, "LoaderStatus is 8 bytes");

constexpr std::uint8_t kLoaderFunction = 0x16;
constexpr std::size_t kLoaderFrameSize = 9;
// The floor also keeps the divisor in PutLineBytes within one byte: 57600 / 300 is 192, while 225
// baud would already need 256. It rules out a division by zero as well.
constexpr std::uint32_t kLowestLoaderBaud = 300;
constexpr std::uint32_t kSlowLineLimit = 4800;  // below: the slow clock
constexpr std::uint8_t kSlowClock = 0x07;
constexpr std::uint8_t kFastClock = 0x47;
constexpr std::uint32_t kSlowClockRate = 57600;
constexpr std::uint32_t kFastClockRate = 460800;
constexpr std::uint8_t kNoParityCode = 'D';
constexpr std::uint8_t kEvenParityCode = 'G';
// Last answer byte of a loader status.
constexpr std::size_t kStatusLastByte = 10;
// How long the answer to the terminal-mode command is waited for: the RTU may leave Modbus
// before it answers.
constexpr std::uint32_t kTerminalModeAnswerWaitMs = 5000;

// Checked before the command is narrowed to its frame byte, so 256 is refused instead of going out
// as command 0.
bool KnownCommand(std::uint32_t command) {
  return command <= 9 || command == kLoaderStatus;
}

// Decides whether frame byte 3 is filled. The terminal-mode command needs a channel but no line
// settings, which is why this set is wider than that of CarriesLine.
bool CarriesChannel(std::uint32_t command) {
  return command == kLoaderSetDefaultLine || command == kLoaderSetLine ||
         command == kLoaderTerminalMode;
}

// For these commands RunLoaderCommand validates baud rate and parity and fills frame bytes 4 to 7;
// for the others those arguments are ignored and the bytes stay zero.
bool CarriesLine(std::uint32_t command) {
  return command == kLoaderSetDefaultLine || command == kLoaderSetLine;
}

// A parity letter of "NnOoEeMmSs" stands for half its position; any other value for itself.
std::int32_t LoaderParityCode(std::int32_t parity) {
  static const char kLetters[] = "NnOoEeMmSs";
  // Small and negative values are taken as numeric codes already and skip the letter search.
  if (parity <= 32) return parity;
  // The bound leaves out the terminating NUL. Upper and lower case sit side by side, so both halve
  // to the same code: 'E' at 4 and 'e' at 5 both give 2.
  for (std::size_t i = 0; i + 1 < sizeof kLetters; ++i) {
    if (parity == kLetters[i]) return static_cast<std::int32_t>(i / 2);
  }
  return parity;
}

// The state number: the position (1 to 6) of the single bit 0..5 set in byte, else 0.
std::uint8_t LoaderStateNumber(std::uint8_t byte) {
  // The whole byte must equal one bit, so 0x04 gives 3, while 0x06 (two bits), 0x40 (bit 6) and
  // 0x00 all give 0.
  for (std::uint8_t bit = 0; bit < 6; ++bit) {
    if (byte == (1u << bit)) return static_cast<std::uint8_t>(bit + 1);
  }
  return 0;
}

// Fills frame bytes 4 to 7 with clock, divisor, option and parity. The caller must have checked
// the baud rate and reduced the parity to none or even, because any code other than even is
// written here as no parity.
void PutLineBytes(std::uint32_t baudRate, std::int32_t parityCode, std::uint32_t lineOption,
                  std::uint8_t* frame) {
  const bool slow = baudRate < kSlowLineLimit;
  frame[4] = slow ? kSlowClock : kFastClock;
  // The divisor is the chosen clock rate over the baud rate: 2400 baud gives 57600 / 2400 = 24 on
  // the slow clock, 9600 gives 460800 / 9600 = 48 on the fast one. Exactly 4800 already uses the
  // fast clock, with 96.
  frame[5] =
      static_cast<std::uint8_t>(((slow ? kSlowClockRate : kFastClockRate) / baudRate) & 0xFF);
  // The option is moved up two bits and cut to a byte, so 1 becomes 4 and only its low six bits
  // reach the RTU.
  frame[6] = static_cast<std::uint8_t>((lineOption * 4) & 0xFF);
  frame[7] = parityCode == plat::kEvenParity ? kEvenParityCode : kNoParityCode;
}

// The command decides what output points to: a character buffer for the card identification, a
// LoaderStatus for anything else. The two must stay in step, since the void pointer hides a
// mismatch from the compiler.
Status TakeLoaderAnswer(std::uint32_t command, const DeviceAnswer& a, void* output) {
  // Commands sent only for their effect pass no output; for them a completed exchange is success
  // and the answer's content is not looked at.
  if (output == nullptr) return kOk;
  if (command == kLoaderIdentifyCard) {
    // The engine has checked the byte count against the answer's length.
    const std::size_t count = a.has(2) ? a.bytes[2] : 0;
    const std::size_t available = a.contentLength() > 3 ? a.contentLength() - 3 : 0;
    // Copies the smaller of the announced and the arrived byte count, without adding a NUL. The
    // count is a single byte, so output needs room for as many as 255 bytes.
    std::memcpy(output, a.bytes + 3, count < available ? count : available);
    return kOk;
  }
  // Tested before the first write, so a short answer leaves the caller's struct untouched.
  if (!a.has(kStatusLastByte)) return ORVAN_E_COMM;  // too short for a loader status
  auto* status = static_cast<LoaderStatus*>(output);
  status->state = LoaderStateNumber(a.bytes[3]);
  std::memcpy(status->bytes, a.bytes + 4, sizeof status->bytes);
  return kOk;
}

// The serial line's time-outs while the terminal-mode command is out; a TCP handle or a lent
// channel has none of its own to change.
class TerminalModeTimeouts {
 public:
  explicit TerminalModeTimeouts(ComHandle handle) : handle_(handle) {
    if (!CapabilitiesOfHandle(handle).serialLine) return;
    // Without the old values nothing could be restored, so the line is then left as it is and the
    // command goes out under the existing time-outs.
    if (!plat::getCommTimeouts(handle, &saved_)) return;
    plat::CommTimeouts wait;  // no limit between bytes; the answer as a whole is bounded
    wait.readTotalTimeoutConstant = kTerminalModeAnswerWaitMs;
    changed_ = plat::setCommTimeouts(handle, wait);
  }
  ~TerminalModeTimeouts() {
    // Restores only what the constructor managed to change; otherwise saved_ may hold nothing read
    // from the line.
    if (changed_) plat::setCommTimeouts(handle_, saved_);
  }
  // A copy would restore the time-outs a second time, possibly while the command is still out.
  TerminalModeTimeouts(const TerminalModeTimeouts&) = delete;
  TerminalModeTimeouts& operator=(const TerminalModeTimeouts&) = delete;

 private:
  ComHandle handle_;
  plat::CommTimeouts saved_;
  bool changed_ = false;
};

// Runs a command that takes neither channel nor line settings, hence the four zeros. The gate has
// to be here because RunLoaderCommand ignores the device type.
Status GatedCommand(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                    std::uint32_t command, void* output, OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  return RunLoaderCommand(handle, deviceType, station, command, 0, 0, 0, 0, output, checkCarrier);
}

// Copies length characters of text as lstrcpynA does: at most size - 1 of them and a NUL. A null
// destination or a size below 1 receives nothing.
void CopyCardText(char* destination, std::int32_t size, const char* text, std::size_t length) {
  if (destination == nullptr || size < 1) return;
  // One place is kept for the NUL: with size 4, "HELLO" arrives as "HEL", and with size 1 only the
  // NUL is written.
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  const std::size_t take = length < room ? length : room;
  if (take > 0) std::memcpy(destination, text, take);
  destination[take] = '\0';
}

// The first, second and third NUL-terminated texts of the card buffer. A text that starts beyond
// the buffer is empty.
void CopyCardTexts(const char (&buffer)[kCardTextBufferSize], char* const texts[3],
                   const std::int32_t sizes[3]) {
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // For a buffer starting "AB", NUL, "CD", NUL the texts are found at 0 to 2 and 3 to 5, and the
    // third starts at 6. The bound comes before the read, so a text without a NUL ends with the
    // buffer.
    std::size_t end = start;
    while (end < kCardTextBufferSize && buffer[end] != '\0') ++end;
    // A destination that is skipped still uses up its text, so the later ones keep their position.
    CopyCardText(texts[i], sizes[i], end > start ? buffer + start : "", end - start);
    start = end + 1;
  }
}

}  // namespace

// Builds the nine-byte frame, exchanges it and hands the answer to TakeLoaderAnswer. Argument
// errors return before anything is sent. Callers must pass the device-type gate themselves.
Status RunLoaderCommand(ComHandle handle, std::int32_t /*deviceType*/, std::uint32_t station,
                        std::uint32_t command, std::uint32_t channel, std::uint32_t baudRate,
                        std::int32_t parity, std::uint32_t lineOption, void* output,
                        OrvanBool checkCarrier) {
  if (!KnownCommand(command)) return ORVAN_E_INVALID_ARGUMENT;
  // Zero-filled, so bytes 3 to 7 go out as zero for commands that do not carry them.
  std::uint8_t frame[kLoaderFrameSize] = {};
  frame[0] = StationByte(station);
  frame[1] = kLoaderFunction;
  frame[2] = static_cast<std::uint8_t>(command);
  if (CarriesChannel(command)) frame[3] = static_cast<std::uint8_t>(channel & 0xFFu);
  if (CarriesLine(command)) {
    const std::int32_t parityCode = LoaderParityCode(parity);
    // Odd, mark and space parity translate to codes of their own but are refused here, because the
    // frame has a code only for none and even.
    if (baudRate < kLowestLoaderBaud ||
        (parityCode != plat::kNoParity && parityCode != plat::kEvenParity)) {
      return ORVAN_E_INVALID_ARGUMENT;
    }
    PutLineBytes(baudRate, parityCode, lineOption, frame);
  }
  frame[8] = 0x80;
  DeviceAnswer a;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
  if (exchanged != kOk) return exchanged;
  return TakeLoaderAnswer(command, a, output);
}

// Has external linkage, unlike its neighbours, so that other services can get the status without
// going through the export and the last error.
Status GetLoaderStatus(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                       LoaderStatus* status, OrvanBool checkCarrier) {
  return GatedCommand(handle, deviceType, station, kLoaderStatus, status, checkCarrier);
}

namespace {

Status SwitchToTerminalMode(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                            std::uint32_t channel, OrvanBool checkCarrier) {
  // Comes before the retry count is touched, so a refused device type has nothing to undo.
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  // Sent once: the RTU leaves Modbus when it obeys, so a repetition would reach a terminal.
  const int32_t previousRetries = SetNumberOfRetries(1);
  Status sent;
  {
    // The inner block ends the object's life right after the exchange, so the serial time-outs are
    // back before the retry count is restored.
    TerminalModeTimeouts timeouts(handle);
    sent = RunLoaderCommand(handle, deviceType, station, kLoaderTerminalMode, channel, 0, 0, 0,
                            nullptr, checkCarrier);
  }
  // Reached whether or not the command succeeded. An early return added above it would leave later
  // requests with a single try.
  SetNumberOfRetries(previousRetries);
  return sent;
}

Status IdentifyCard(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                    char* const texts[3], const std::int32_t sizes[3], OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  // Zero-filled because the answer may be shorter than the buffer and carry no final NUL: the rest
  // then ends the last text and makes absent ones empty.
  char buffer[kCardTextBufferSize] = {};
  const Status read = RunLoaderCommand(handle, deviceType, station, kLoaderIdentifyCard, 0, 0, 0, 0,
                                       buffer, checkCarrier);
  // On failure the caller's three destinations keep their old content.
  if (read != kOk) return read;
  CopyCardTexts(buffer, texts, sizes);
  return kOk;
}

Status SetLoaderDefaultLine(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                            std::uint32_t channel, std::uint32_t baudRate, std::int32_t parity,
                            std::uint32_t lineOption, OrvanBool checkCarrier) {
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  return RunLoaderCommand(handle, deviceType, station, kLoaderSetDefaultLine, channel, baudRate,
                          parity, lineOption, nullptr, checkCarrier);
}

}  // namespace
}  // namespace orvan

extern "C" {

OrvanBool ORVAN_API OrvanStopOS(ComHandle handle, int32_t deviceType, uint32_t station,
                                OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GatedCommand(handle, deviceType, station, orvan::kLoaderStopOs,
                                               nullptr, checkCarrier));
}

OrvanBool ORVAN_API OrvanStartOS(ComHandle handle, int32_t deviceType, uint32_t station,
                                 OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GatedCommand(handle, deviceType, station, orvan::kLoaderStartOs,
                                               nullptr, checkCarrier));
}

OrvanBool ORVAN_API OrvanStartModules(ComHandle handle, int32_t deviceType, uint32_t station,
                                      OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GatedCommand(handle, deviceType, station,
                                               orvan::kLoaderStartModules, nullptr, checkCarrier));
}

OrvanBool ORVAN_API OrvanStopModules(ComHandle handle, int32_t deviceType, uint32_t station,
                                     OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GatedCommand(handle, deviceType, station,
                                               orvan::kLoaderStopModules, nullptr, checkCarrier));
}

// With a null status the command is still sent, and success then means only that the exchange
// completed.
OrvanBool ORVAN_API OrvanGetLoaderStatus(ComHandle handle, int32_t deviceType, uint32_t station,
                                         LoaderStatus* status, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::GetLoaderStatus(handle, deviceType, station, status, checkCarrier));
}

OrvanBool ORVAN_API OrvanSetLoaderDefaultCommParameters(ComHandle handle, int32_t deviceType,
                                                        uint32_t station, uint32_t channel,
                                                        uint32_t baudRate, int32_t parity,
                                                        uint32_t lineOption,
                                                        OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::SetLoaderDefaultLine(handle, deviceType, station, channel,
                                                       baudRate, parity, lineOption, checkCarrier));
}

OrvanBool ORVAN_API OrvanSwitchToTerminalMode(ComHandle handle, int32_t deviceType,
                                              uint32_t station, uint32_t channel,
                                              OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::SwitchToTerminalMode(handle, deviceType, station, channel, checkCarrier));
}

// Each size counts the closing NUL. A text the caller does not want can be passed as null or with
// a size below 1, without affecting the other two.
OrvanBool ORVAN_API OrvanIdentifyPCMCIACard(ComHandle handle, int32_t deviceType, uint32_t station,
                                            char* text1, int32_t size1, char* text2, int32_t size2,
                                            char* text3, int32_t size3, OrvanBool checkCarrier) {
  char* const texts[3] = {text1, text2, text3};
  const int32_t sizes[3] = {size1, size2, size3};
  return orvan::FinishCall(
      orvan::IdentifyCard(handle, deviceType, station, texts, sizes, checkCarrier));
}

}  // extern "C"
