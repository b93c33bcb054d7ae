// The faults the simulated RTUs can make: their names (--fault) and what they do to an answer.
#include "rtu_sim/faults.h"

#include <cstdlib>

#include "rtu_sim/crc.h"

namespace rtusim {
namespace {

struct Name {
  const char* text;
  FaultKind kind;
  // Decides whether parseFault requires a number after the colon or refuses one.
  bool takesValue;
};
constexpr Name kNames[] = {
    {"silence", FaultKind::kSilence, false},
    {"truncate", FaultKind::kTruncate, true},
    {"badcrc", FaultKind::kBadCrc, false},
    {"station", FaultKind::kOtherStation, false},
    {"function", FaultKind::kOtherFunction, false},
    {"noise", FaultKind::kNoise, true},
    {"delay", FaultKind::kDelay, true},
    {"exception", FaultKind::kException, true},
    {"carrier", FaultKind::kCarrierLost, false},
    {"close", FaultKind::kCloseConnection, false},
    {"corrupt", FaultKind::kCorruptByte, true},
};

// Leaves *out alone on failure.
bool parseNumber(const std::string& text, std::uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 takes 0x10 as 16 and 010 as 8. The end check then refuses trailing text such as "5ms".
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // The range check matters where unsigned long is wider than 32 bits; the cast would otherwise
  // cut the value.
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Re-makes the check bytes after a change of the content bytes.
void fixCrc(std::vector<std::uint8_t>* frame) {
  // A frame without room for check bytes is left as it is.
  if (frame->size() < 2) return;
  frame->resize(frame->size() - 2);
  appendCrc(frame);
}

// Both the station byte and the function byte must be there, or nothing is changed.
void changeContent(const Fault& fault, std::vector<std::uint8_t>* frame, std::size_t start) {
  // start: index of the unit / station byte in the frame.
  if (frame->size() < start + 2) return;
  std::vector<std::uint8_t>& f = *frame;
  switch (fault.kind) {
    case FaultKind::kOtherStation:
      // Station 255 wraps to 0.
      f[start] = static_cast<std::uint8_t>(f[start] + 1);
      break;
    case FaultKind::kOtherFunction:
      // The exception bit is dropped, so an exception answer 0x83 becomes the plain function 0x04,
      // and 0x7F wraps to 0.
      f[start + 1] = static_cast<std::uint8_t>(((f[start + 1] & 0x7F) + 1) & 0x7F);
      break;
    case FaultKind::kCorruptByte:
      // The index counts from the station or unit byte, and one past the end changes nothing. In a
      // checked frame a change to the last two bytes is lost, since fixCrc replaces them.
      if (start + fault.value < f.size()) f[start + fault.value] ^= fault.mask;
      break;
    default:
      break;
  }
}

// The sequence depends only on the index, so runs are repeatable: 0xA5, 0x80, 0xEF and so on.
std::vector<std::uint8_t> noiseBytes(std::uint32_t count) {
  std::vector<std::uint8_t> noise;
  for (std::uint32_t i = 0; i < count; ++i)
    noise.push_back(static_cast<std::uint8_t>(0xA5 ^ (i * 37)));
  return noise;
}

}  // namespace

// Splits at the first colon, looks the name up and checks the rest against its table entry. *out
// is written only on success. "corrupt:2:0x0F" gives value 2 and mask 0x0F.
bool parseFault(const std::string& text, Fault* out) {
  std::string name = text, rest;
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    name = text.substr(0, colon);
    rest = text.substr(colon + 1);
  }
  for (const Name& n : kNames) {
    if (name != n.text) continue;
    Fault f;
    f.kind = n.kind;
    if (!n.takesValue) {
      if (!rest.empty()) return false;
      *out = f;
      return true;
    }
    std::string value = rest, mask;
    std::size_t second = rest.find(':');
    if (second != std::string::npos) {
      value = rest.substr(0, second);
      mask = rest.substr(second + 1);
    }
    // An empty value fails here, so "delay" without a number is refused.
    if (!parseNumber(value, &f.value)) return false;
    if (n.kind == FaultKind::kCorruptByte) {
      std::uint32_t m = 0xFF;
      // A zero mask is refused because XOR with it would change nothing. Without a mask all eight
      // bits flip.
      if (!mask.empty() && (!parseNumber(mask, &m) || m > 0xFF || m == 0)) return false;
      f.mask = static_cast<std::uint8_t>(m);
    } else if (!mask.empty()) {
      return false;
    }
    // The code must fit the answer's single exception byte.
    if (n.kind == FaultKind::kException && (f.value == 0 || f.value > 0xFF)) return false;
    *out = f;
    return true;
  }
  return false;
}

std::string faultHelp() {
  return "  silence         no answer (the request is still carried out)\n"
         "  truncate:N      only the first N bytes of the answer frame\n"
         "  badcrc          wrong check bytes (serial front ends)\n"
         "  station         the answer carries the next station address\n"
         "  function        the answer carries the next function code\n"
         "  noise:N         N noise bytes before the answer\n"
         "  delay:MS        the answer goes out MS milliseconds late\n"
         "  exception:C     exception answer with code C (1..255, e.g. 2 or 0x84)\n"
         "  carrier         the carrier drops (lent channel / emulated port) and no answer\n"
         "  close           the TCP connection closes instead of an answer\n"
         "  corrupt:I[:M]   byte I of the answer (0 = address) XOR M (default 0xFF), check\n"
         "                  bytes made right again\n";
}

namespace {

// What a fault does to an answer frame whose content starts at `start` (the station or unit
// byte); `checked`: the frame ends with check bytes, which a change of the content makes right
// again and which the badcrc fault spoils.
void applyToFrame(const Fault& fault, std::vector<std::uint8_t>* frame, std::size_t start,
                  bool checked) {
  switch (fault.kind) {
    case FaultKind::kTruncate:
      // Only ever shortens; 0 leaves an empty frame. The check bytes are not made again for the
      // shorter frame.
      if (fault.value < frame->size()) frame->resize(fault.value);
      break;
    case FaultKind::kBadCrc:
      // XOR with a nonzero value always changes the byte, so correct check bytes are sure to
      // become wrong.
      if (checked && !frame->empty()) frame->back() ^= 0x5A;
      break;
    case FaultKind::kOtherStation:
    case FaultKind::kOtherFunction:
    case FaultKind::kCorruptByte:
      changeContent(fault, frame, start);
      if (checked) fixCrc(frame);
      break;
    case FaultKind::kNoise: {
      // The answer itself stays intact behind the noise.
      std::vector<std::uint8_t> noisy = noiseBytes(fault.value);
      noisy.insert(noisy.end(), frame->begin(), frame->end());
      frame->swap(noisy);
      break;
    }
    // Kinds such as silence, delay and close leave the bytes untouched.
    default:
      break;
  }
}

}  // namespace

void applyToRtuFrame(const Fault& fault, std::vector<std::uint8_t>* frame) {
  applyToFrame(fault, frame, 0, true);
}

void applyToTcpFrame(const Fault& fault, std::vector<std::uint8_t>* frame) {
  // Six bytes of the Modbus/TCP header precede the unit byte. There are no check bytes, so badcrc
  // has no effect here, while truncate counts from the start of the header.
  applyToFrame(fault, frame, 6, false);
}

}  // namespace rtusim
