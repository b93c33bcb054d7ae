// Functions of the simulated RTUs for log-on answers and identity: function 0x1F.
#include <algorithm>
#include <cstring>

#include "rtu_sim/logon_state.h"
#include "rtu_sim/zelk_functions.h"

namespace rtusim {
namespace {

constexpr std::uint8_t kLogonFunction = 0x1F;
// Counted without the function code, which Request keeps apart from its data.
constexpr std::size_t kLogonRequestData = 13;  // password 8, code digits 4, mode 1
constexpr std::size_t kExtendedDataLength = 65;
constexpr std::size_t kOlderDataLength = 88;
constexpr std::uint8_t kExtendedBit = 0x40;

// Writes text blank-padded (or cut) to width at answer byte `at` (data starts at answer byte 3).
void putText(std::string* data, std::size_t at, const std::string& text, std::size_t width) {
  // The field always has exactly width bytes, so replace never changes the length of data and
  // later offsets stay right. At 8 with width 12 it fills indexes 5 to 16.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  data->replace(at - 3, width, field);
}

// 0x1234 at answer byte 6 puts 0x12 at index 3 and 0x34 at index 4.
void putHighFirst(std::string* data, std::size_t at, std::uint16_t v) {
  (*data)[at - 3] = static_cast<char>(v >> 8);
  (*data)[at - 2] = static_cast<char>(v & 0xFF);
}

void putLowFirst(std::string* data, std::size_t at, std::uint16_t v) {
  (*data)[at - 3] = static_cast<char>(v & 0xFF);
  (*data)[at - 2] = static_cast<char>(v >> 8);
}

// The block starts as zeros, so bytes that no field below covers go out as zero.
std::string extendedData(const LogonState& s) {
  std::string data(kExtendedDataLength, '\0');
  data[0] = static_cast<char>(s.rtuByte);
  // Only the low six status bits pass; 0x40 is then set, so 0xFF becomes 0x7F. The older layout
  // leaves 0x40 clear.
  data[1] = static_cast<char>((s.statusBits & 0x3F) | kExtendedBit);
  data[2] = static_cast<char>(s.version);
  putHighFirst(&data, 6, s.deviceType);
  putText(&data, 8, s.model, 12);
  // These bytes start at index 17, and osVersion follows at index 23, which leaves room for six.
  for (std::size_t i = 0; i < s.rawInfo.size(); ++i)
    data[20 - 3 + i] = static_cast<char>(s.rawInfo[i]);
  putHighFirst(&data, 26, s.osVersion);
  putHighFirst(&data, 28, s.wordB);
  putHighFirst(&data, 30, s.wordA);
  putText(&data, 34, s.textA, 12);
  // Low byte first, unlike the words around it: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) data[46 - 3 + i] = static_cast<char>((s.time >> (8 * i)) & 0xFF);
  putText(&data, 50, s.textB, 12);
  putHighFirst(&data, 62, s.wordC);
  return data;
}

std::string olderData(const LogonState& s) {
  std::string data(kOlderDataLength, '\0');
  data[0] = static_cast<char>(s.rtuByte);
  data[1] = static_cast<char>(s.statusBits & 0x3F);
  putText(&data, 51, s.textA, 8);
  // The same osVersion goes high byte first in the extended layout, so the two helpers can't be
  // swapped.
  putLowFirst(&data, 67, s.osVersion);
  for (std::size_t i = 0; i < s.date.size(); ++i) data[77 - 3 + i] = static_cast<char>(s.date[i]);
  putText(&data, 83, s.textB, 8);
  return data;
}

// Stops at the first zero byte, so anything after it is dropped too. A field with no zero byte is
// taken at its full size.
std::string withoutNuls(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size && bytes[i] != 0; ++i)
    out.push_back(static_cast<char>(bytes[i]));
  return out;
}

// A password or code that isn't set is not checked; with neither set every log-on passes.
bool credentialsAccepted(const LogonState& s, const LogonState::Received& r) {
  if (s.password && *s.password != r.password) return false;
  if (s.code) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    // Takes the highest digit first: code 0x1A2B gives "1A2B". The comparison is exact, so a
    // request with "1a2b" is refused.
    for (int i = 0; i < 4; ++i) digits.push_back(kHex[(*s.code >> (12 - 4 * i)) & 0xF]);
    if (digits != r.codeDigits) return false;
  }
  return true;
}

Pdu logon(Station& st, const Request& r) {
  if (r.size != kLogonRequestData) return exceptionPdu(r.function, kIllegalDataValue);
  LogonState& s = st.state<LogonState>();
  LogonState::Received received;
  received.password = withoutNuls(r.data, 8);
  received.codeDigits.assign(reinterpret_cast<const char*>(r.data + 8), 4);
  received.mode = r.data[12];
  // Recorded and counted before the check, so refused log-ons show up as well. Requests of the
  // wrong size don't.
  s.last = received;
  ++s.logons;
  if (!credentialsAccepted(s, received)) return exceptionPdu(r.function, s.refuseException);
  const std::string data = logonAnswerData(s);
  Pdu pdu(2 + data.size());
  pdu[0] = r.function;
  // Fits one byte because logonAnswerData never returns more than 255 bytes.
  pdu[1] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), pdu.begin() + 2);
  return pdu;
}

// Station and function, the 13 data bytes and two check bytes make 17, whatever has arrived so
// far.
std::size_t logonRequestSize(const std::uint8_t*, std::size_t) {
  return 2 + kLogonRequestData + 2;
}

}  // namespace

std::string logonAnswerData(const LogonState& state) {
  std::string data =
      state.layout == LogonLayout::kExtended ? extendedData(state) : olderData(state);
  // A set length overrides the layout's own: 10 keeps the first ten bytes, 100 pads with zeros,
  // and 300 is held to 255.
  const std::size_t wanted = state.length.value_or(data.size());
  data.resize(std::min<std::size_t>(wanted, 255), '\0');
  return data;
}

void installLogonFunctions(RtuModel& model) {
  model.setHandler(kLogonFunction, {logon, logonRequestSize});
}

}  // namespace rtusim
