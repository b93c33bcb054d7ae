// Functions for string variables (over function codes 4 and 16) and memory reads (0x63).
#include <algorithm>

#include "rtu_sim/crc.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

namespace rtusim {
namespace {

// Puts string variables behind functions 4 and 16 and adds function 0x63 for memory banks.
// installVariableFunctions takes the two standard handlers out of the model and gives each to a
// wrapper, which answers the requests that concern strings and passes the others on, so the
// standard handlers must be in the model first. A handler is a pair: one function answers a
// complete request, the other tells from the bytes received so far how long the frame is. Texts
// and banks live in the station's state, where a string write leaves what a later read finds.
constexpr std::uint8_t kReadRegisters = 4;
constexpr std::uint8_t kWriteRegisters = 16;
constexpr std::uint8_t kReadMemory = 0x63;
constexpr std::uint16_t kStringQuantity = 63;
// Station, function, address, quantity, 63 text bytes, check bytes.
constexpr std::size_t kStringWriteFrame = 6 + kStringQuantity + 2;
// A handler sees the request without station, function and check bytes, so a string write shows 67
// bytes of its 71-byte frame.
constexpr std::size_t kStringWriteData = 4 + kStringQuantity;

// High byte first: 0x20, 0x01 gives 0x2001. The size is not checked here, so callers compare
// r.size before they read.
std::uint16_t word(const Request& r, std::size_t at) {
  return static_cast<std::uint16_t>((r.data[at] << 8) | r.data[at + 1]);
}

const SimVariableType kTypes[] = {
    {0, 0, 0x0000, 8192},  {1, 0, 0x2000, 8192}, {2, 0, 0x5000, 2048},  {3, 0, 0x5800, 256},
    {4, 0, 0x5900, 256},   {5, 0, 0x6E00, 256},  {20, 1, 0x0000, 8192}, {21, 1, 0x4000, 4096},
    {22, 1, 0x2000, 8192}, {23, 1, 0x5000, 256}, {24, 1, 0x5100, 256},  {25, 1, 0x5200, 256},
    {26, 1, 0x5300, 256},  {27, 1, 0x5400, 256}, {28, 1, 0x5500, 256},  {29, 1, 0x5600, 256},
    {30, 1, 0x6800, 6144}, {31, 1, 0x5700, 256}, {40, 2, 0x5900, 32},   {41, 2, 0x5A00, 32},
    {100, 0, 0x0000, 4},   {101, 0, 0x0100, 4},  {102, 0, 0x4F00, 64},  {120, 1, 0x0000, 4},
    {121, 1, 0x0100, 4},   {122, 1, 0x0200, 4},  {123, 1, 0x0300, 4},   {124, 1, 0x0800, 4},
    {125, 1, 0x0900, 4},   {126, 1, 0x0A00, 4},  {127, 1, 0x4F00, 64},  {140, 2, 0x0400, 4},
    {141, 2, 0x0500, 4},   {142, 2, 0x0600, 4},  {143, 2, 0x0700, 4},   {144, 2, 0x0B00, 5},
    {200, 0, 0x0000, 4},   {201, 0, 0x0100, 4},  {202, 0, 0x0200, 4},   {220, 1, 0x1000, 4},
};

// A one-register read at a string variable answers with its text; other reads are the standard
// function's.
FunctionHandler readRegistersWithStrings(FunctionHandler standard) {
  // The lambda holds its own copy of the standard handler, because it runs long after this
  // function has returned.
  return {[standard](Station& st, const Request& r) -> Pdu {
            if (r.size == 4 && word(r, 2) == 1) {
              auto& texts = st.state<StringVariables>().texts;
              auto it = texts.find(word(r, 0));
              if (it != texts.end()) {
                // The count is the text's length in bytes, odd or even, not the 2 of a normal
                // one-register answer: "AB1" is answered as 04 03 41 42 31. An empty text is found
                // as well and gives a count of 0.
                Pdu pdu{r.function, static_cast<std::uint8_t>(it->second.size())};
                pdu.insert(pdu.end(), it->second.begin(), it->second.end());
                return pdu;
              }
            }
            return standard.handle(st, r);
          },
          standard.requestSize};
}

bool isStringWrite(const Request& r) {
  return r.size == kStringWriteData && word(r, 2) == kStringQuantity;
}

// Quantity 63 with a byte count other than 126 is a string write; with 126 (a text starting with
// '~') the check bytes tell the two frames apart.
std::size_t writeRegistersSize(const std::uint8_t* frame, std::size_t have,
                               const FunctionHandler& standard) {
  // 0 means that the length cannot be told yet. Byte 6 decides: it is the byte count of a standard
  // write but the first character of a string write.
  if (have < 7) return 0;
  const bool quantity63 = frame[4] == 0 && frame[5] == kStringQuantity;
  if (!quantity63) return standard.requestSize(frame, have);
  if (frame[6] != 2 * kStringQuantity) return kStringWriteFrame;
  // Waiting for 71 bytes cannot stall a standard write, since with quantity 63 that frame is
  // longer: 7 + 126 + 2 = 135 bytes.
  if (have < kStringWriteFrame) return 0;
  std::uint16_t crc = crc16(frame, kStringWriteFrame - 2);
  // The check bytes travel low byte first. If they fit at the end of the first 71 bytes, the frame
  // is a string write.
  if (frame[kStringWriteFrame - 2] == (crc & 0xFF) && frame[kStringWriteFrame - 1] == (crc >> 8)) {
    return kStringWriteFrame;
  }
  return standard.requestSize(frame, have);
}

FunctionHandler writeRegistersWithStrings(FunctionHandler standard) {
  return {[standard](Station& st, const Request& r) -> Pdu {
            if (!isStringWrite(r)) return standard.handle(st, r);
            const char* text = reinterpret_cast<const char*>(r.data + 4);
            // A text may fill all 63 bytes without a terminator, so the search stops there. "P1"
            // followed by zeros is stored as two characters; a leading zero stores an empty text.
            std::size_t length = 0;
            while (length < kStringQuantity && text[length] != '\0') ++length;
            st.state<StringVariables>().texts[word(r, 0)] = std::string(text, length);
            return Pdu{r.function, r.data[0], r.data[1], r.data[2], r.data[3]};
          },
          [standard](const std::uint8_t* frame, std::size_t have) {
            return writeRegistersSize(frame, have, standard);
          }};
}

// Address low byte first, bank byte, count.
Pdu readMemory(Station& st, const Request& r) {
  if (r.size != 4) return exceptionPdu(r.function, kIllegalDataValue);
  // The low byte comes first here, the reverse of word(): 0x34, 0x12 gives 0x1234.
  const std::uint32_t address = r.data[0] | (r.data[1] << 8);
  const std::uint8_t bank = r.data[2], count = r.data[3];
  if (count > kMaxAnswerData) return exceptionPdu(r.function, kIllegalDataValue);
  auto& banks = st.state<MemoryBanks>().banks;
  auto it = banks.find(bank);
  // The sum is formed in 32 bits and cannot wrap at 64 KB: 0xFFFF + 2 is 0x10001. A read that ends
  // exactly at the bank's end is allowed.
  if (it == banks.end() || address + count > it->second.size()) {
    return exceptionPdu(r.function, kIllegalDataAddress);
  }
  Pdu pdu{r.function, count};
  pdu.insert(pdu.end(), it->second.begin() + address, it->second.begin() + address + count);
  return pdu;
}

// Station, function, four data bytes and two check bytes; the length is fixed, so no received byte
// is looked at.
std::size_t sixByteRequest(const std::uint8_t*, std::size_t) {
  return 8;
}

}  // namespace

// The first put to a bank creates it at full size, filled with zeros, so bytes never written read
// as 0. Data that runs past the end is cut: ten bytes put four before the end keep their first
// four. The address must not exceed kSpaceSize, as the subtraction is unsigned.
void MemoryBanks::put(std::uint8_t requestBank, std::uint16_t address,
                      const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t>& bank = banks[requestBank];
  if (bank.empty()) bank.assign(kSpaceSize, 0);
  const std::size_t n = std::min(bytes.size(), kSpaceSize - address);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), bank.begin() + address);
}

const SimVariableType* findSimVariableType(int code) {
  for (const SimVariableType& t : kTypes) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

void installVariableFunctions(RtuModel& model) {
  model.setHandler(kReadRegisters, readRegistersWithStrings(model.handler(kReadRegisters)));
  model.setHandler(kWriteRegisters, writeRegistersWithStrings(model.handler(kWriteRegisters)));
  model.setHandler(kReadMemory, {readMemory, sixByteRequest});
}

}  // namespace rtusim
