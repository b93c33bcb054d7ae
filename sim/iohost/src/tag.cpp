// Tag references, their blocks and their values in the host's layout.
#include "iohost/tag.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace iohost {
namespace {

// Turns tag text such as 400001:int into a checked Tag, derives the blocks to read and write for
// it, and converts between host bytes and text. The other functions lean on the parser's checks: a
// known type, and element counts that keep a block's count within 16 bits. A bit tag is read in
// whole bytes or registers, so its read block comes with the offset of the first wanted bit, which
// the formatter needs. Encoded bits start at bit 0 instead, matching the write block's exact
// start.
constexpr int kMaxBits = 2000;
constexpr int kMaxRegisters = 125;

struct TypeName {
  const char* name;
  std::uint8_t type;
  int registers;  // per element; 0 for bits and strings
  int hostBytes;  // per element in the host buffer
};
const TypeName kTypes[] = {
    {"bit", kDigital, 0, 0},   {"int", kInteger, 1, 2}, {"real", kReal, 2, 4},
    {"bcd", kBcd, 1, 2},       {"long", kLong, 2, 4},   {"longbcd", kLongBcd, 2, 4},
    {"string", kString, 0, 1},
};

// Gives null for a type outside the table; the callers that use the result unchecked need a tag
// whose type came from parseTag.
const TypeName* typeOf(std::uint8_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

bool isBitSpace(std::int32_t space) {
  return space == kCoils || space == kDiscreteInputs;
}

// A string packs two characters into a register and rounds up: 5 characters take 3 registers. Bits
// give 0, so their size has to be checked by elements instead.
int registersOf(const Tag& tag) {
  if (tag.dataType == kString) return (tag.elements + 1) / 2;
  return tag.elements * typeOf(tag.dataType)->registers;
}

// Zero-based bit address. Registers count 16 bits each, so 400003.5 gives 2 * 16 + 5 = 37, and
// 400003 without a bit gives 32.
std::int32_t firstBitAddress(const Tag& tag) {
  std::int32_t unit = tag.number - 1;
  if (isBitSpace(tag.space)) return unit;
  return unit * 16 + (tag.bit < 0 ? 0 : tag.bit);
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    // The cast matters: isdigit is undefined for a negative char value other than EOF.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Builds the value from the highest byte down, so 34 12 (hex) gives 0x1234. Two bytes leave the
// upper half 0; the sign is up to the caller.
std::uint32_t readLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Keeps only the low bytes asked for: -1 passed as 0xFFFFFFFF with 2 bytes appends FF FF.
void appendLe(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::size_t IoBlock::readBytes() const {
  // Exact for blocks from readBlockOf, whose bit counts are multiples of 8: 16 bits give 2 bytes,
  // 125 registers give 250.
  long bytes = static_cast<long>(count) * unitBits / 8;
  return bytes < 1 ? 1 : static_cast<std::size_t>(bytes);
}

const char* dataTypeName(std::uint8_t dataType) {
  const TypeName* t = typeOf(dataType);
  return t != nullptr ? t->name : "?";
}

// Works on a local Tag and copies it out at the very end, so a refused text leaves *out untouched.
// The checks go from the reference to the type to the size, and the first that fails sets the
// message.
bool parseTag(const std::string& text, Tag* out, std::string* error) {
  Tag tag;
  tag.text = text;
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    *error = "tag '" + text + "' has no data type (write REF:TYPE, e.g. 400001:int)";
    return false;
  }
  std::string ref = text.substr(0, colon);
  std::string type = text.substr(colon + 1);
  std::size_t dot = ref.find('.');
  // Without a dot the position is npos and the whole reference is taken.
  std::string digits = ref.substr(0, dot);
  if (digits.size() != 6 || !allDigits(digits)) {
    *error = "tag '" + text + "': the reference must be 6 digits, e.g. 400001";
    return false;
  }
  switch (digits[0]) {
    case '0':
      tag.space = kCoils;
      break;
    case '1':
      tag.space = kDiscreteInputs;
      break;
    case '3':
      tag.space = kInputRegisters;
      break;
    case '4':
      tag.space = kHoldingRegisters;
      break;
    default:
      *error = "tag '" + text + "': the reference must start with 0, 1, 3 or 4";
      return false;
  }
  // Skips the leading digit that chose the space: 400012 gives 12. The conversion is decimal, so
  // leading zeros do no harm.
  tag.number = std::atoi(digits.c_str() + 1);
  if (tag.number < 1) {
    *error = "tag '" + text + "': reference numbers start at 1";
    return false;
  }
  if (dot != std::string::npos) {
    std::string bit = ref.substr(dot + 1);
    // The digit and length checks come before the conversion, so it sees one or two digits only.
    // An empty bit, as in "400001.", fails the digit check.
    if (isBitSpace(tag.space) || !allDigits(bit) || bit.size() > 2 || std::atoi(bit.c_str()) > 15) {
      *error = "tag '" + text + "': '.b' picks bit 0..15 of a register";
      return false;
    }
    tag.bit = std::atoi(bit.c_str());
  }
  std::size_t bracket = type.find('[');
  std::string name = type.substr(0, bracket);
  if (bracket != std::string::npos) {
    std::string n = type.substr(bracket + 1);
    // The text here still has its closing bracket, so 6 characters mean at most 5 digits. That
    // keeps the number, and the register count made from it, well inside an int. The empty check
    // must come first, since back() needs a character.
    if (n.empty() || n.back() != ']' || !allDigits(n.substr(0, n.size() - 1)) || n.size() > 6) {
      *error = "tag '" + text + "': write the number of elements as [n]";
      return false;
    }
    tag.elements = std::atoi(n.c_str());
  }
  const TypeName* found = nullptr;
  for (const TypeName& t : kTypes) {
    if (name == t.name) found = &t;
  }
  if (found == nullptr) {
    *error = "tag '" + text + "': unknown type '" + name +
             "' (bit, int, real, bcd, long, longbcd, string)";
    return false;
  }
  tag.dataType = found->type;
  // A register without '.b' may still be of type bit: 400001:bit[16] then starts at bit 0 of the
  // register.
  if ((isBitSpace(tag.space) || tag.bit >= 0) && tag.dataType != kDigital) {
    *error = "tag '" + text + "': coils, discrete inputs and register bits are of type bit";
    return false;
  }
  // The count limit also keeps later narrowing to 16 bits exact. Strings are limited by registers:
  // 250 characters take 125 and pass, 251 take 126 and fail.
  if (tag.elements < 1 || (tag.dataType == kDigital && tag.elements > kMaxBits) ||
      (tag.dataType != kDigital && registersOf(tag) > kMaxRegisters)) {
    *error = "tag '" + text + "': too many elements (at most 2000 bits or 125 registers)";
    return false;
  }
  // For register values, 465536:int gives 65535 + 1 and passes, while 465536:real gives 65535 + 2
  // and is refused.
  if (static_cast<long>(tag.number) - 1 + registersOf(tag) > 65536) {
    *error = "tag '" + text + "' reaches past register 65536";
    return false;
  }
  *out = tag;
  return true;
}

IoBlock readBlockOf(const Tag& tag, int* firstBit) {
  IoBlock b;
  b.space = tag.space;
  b.dataType = tag.dataType;
  *firstBit = 0;
  if (tag.dataType == kDigital) {
    int align = isBitSpace(tag.space) ? 8 : 16;
    std::int32_t address = firstBitAddress(tag);
    // Bit reads are widened to whole bytes, or whole registers in register spaces. For
    // 000011:bit[3] the address is 10, the start 8, the span 2 + 3 = 5, the count 8 and the first
    // wanted bit 2.
    std::int32_t first = address - address % align;
    std::int32_t span = address - first + tag.elements;
    b.address = first;
    // The widest span is 15 + 2000 bits, rounded up to 2016, which fits the 16-bit count.
    b.count = static_cast<std::int16_t>((span + align - 1) / align * align);
    b.unitBits = 1;
    *firstBit = static_cast<int>(address - first);
  } else {
    b.address = tag.number - 1;
    b.count = static_cast<std::int16_t>(registersOf(tag));
    b.unitBits = 16;
  }
  return b;
}

IoBlock writeBlockOf(const Tag& tag) {
  int firstBit = 0;
  IoBlock b = readBlockOf(tag, &firstBit);
  // A write must not cover neighbouring bits, so the widened start and count are replaced by the
  // tag's own: 000011:bit[3] writes 3 bits from address 10.
  if (tag.dataType == kDigital) {
    b.address = firstBitAddress(tag);
    b.count = static_cast<std::int16_t>(tag.elements);
  }
  return b;
}

std::string formatValues(const Tag& tag, const std::uint8_t* data, std::size_t size, int firstBit) {
  std::ostringstream out;
  if (tag.dataType == kString) {
    // The text ends at the tag's length, the end of the data or a NUL, whichever comes first.
    for (int i = 0; i < tag.elements && static_cast<std::size_t>(i) < size && data[i] != 0; ++i) {
      unsigned char c = data[i];
      out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    return out.str();
  }
  const TypeName* t = typeOf(tag.dataType);
  for (int i = 0; i < tag.elements; ++i) {
    if (i > 0) out << ' ';
    if (tag.dataType == kDigital) {
      // Bits are numbered from the lowest bit of the first byte: with an offset of 5, the fourth
      // element is bit 8, the lowest of the second byte.
      std::size_t k = static_cast<std::size_t>(firstBit + i);
      if (k / 8 >= size) {
        out << '?';
      } else {
        out << ((data[k / 8] >> (k % 8)) & 1);
      }
      continue;
    }
    std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(t->hostBytes);
    // An element that the data does not fully hold prints as '?', so the output still has one word
    // per element.
    if (at + static_cast<std::size_t>(t->hostBytes) > size) {
      out << '?';
      continue;
    }
    std::uint32_t v = readLe(data + at, t->hostBytes);
    char text[48];
    switch (tag.dataType) {
      case kInteger:
        // The cast to 16 bits brings the sign back: FF FF prints as -1.
        std::snprintf(text, sizeof text, "%d", static_cast<std::int16_t>(v));
        break;
      case kReal: {
        float f;
        std::memcpy(&f, &v, sizeof f);
        std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
        break;
      }
      case kLong:
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<std::int32_t>(v)));
        break;
      default:  // BCD values are plain unsigned numbers in the host layout
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
        break;
    }
    out << text;
  }
  return out.str();
}

bool encodeValues(const Tag& tag, const std::string& text, std::vector<std::uint8_t>* out,
                  std::string* error) {
  // The output is cleared first and filled word by word, so after a failure it may hold the values
  // before the bad word; use it only on true.
  out->clear();
  if (tag.dataType == kString) {
    if (text.size() > static_cast<std::size_t>(tag.elements)) {
      *error = "text longer than the tag's " + std::to_string(tag.elements) + " characters";
      return false;
    }
    out->assign(text.begin(), text.end());
    out->push_back(0);  // the driver takes the text up to its NUL
    return true;
  }
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() != static_cast<std::size_t>(tag.elements)) {
    *error = "tag " + tag.text + " takes " + std::to_string(tag.elements) + " value(s), got " +
             std::to_string(words.size());
    return false;
  }
  // One bit per value, rounded up to whole bytes: 9 values take 2. The zero fill lets the loop set
  // just the ones.
  if (tag.dataType == kDigital) out->assign((words.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    char* end = nullptr;
    // The conversions set errno on a range error but do not reset it on success, so an old value
    // would refuse a good number.
    errno = 0;
    if (tag.dataType == kReal) {
      double d = std::strtod(w.c_str(), &end);
      if (end == w.c_str() || *end != '\0' || errno != 0) {
        *error = "'" + w + "' is not a number";
        return false;
      }
      float f = static_cast<float>(d);
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      appendLe(out, bits, 4);
      continue;
    }
    long long v = std::strtoll(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != '\0' || errno != 0) {
      *error = "'" + w + "' is not a whole number";
      return false;
    }
    long long lo = 0, hi = 0;
    switch (tag.dataType) {
      case kDigital:
        lo = 0;
        hi = 1;
        break;
      case kInteger:
        lo = -32768;
        // Both signed and unsigned spellings are taken: -1 and 65535 give the same two bytes, and
        // both read back as -1. The 32-bit long works likewise.
        hi = 65535;
        break;
      case kBcd:
        lo = 0;
        hi = 9999;
        break;
      case kLong:
        lo = INT32_MIN;
        hi = UINT32_MAX;
        break;
      default:
        lo = 0;
        hi = 99999999;
        break;
    }
    if (v < lo || v > hi) {
      *error = "'" + w + "' is outside " + std::to_string(lo) + ".." + std::to_string(hi);
      return false;
    }
    if (tag.dataType == kDigital) {
      if (v != 0) (*out)[i / 8] = static_cast<std::uint8_t>((*out)[i / 8] | (1u << (i % 8)));
    } else {
      // The range check above has run, so narrowing to 32 bits drops nothing but copies of the
      // sign.
      appendLe(out, static_cast<std::uint32_t>(v), typeOf(tag.dataType)->hostBytes);
    }
  }
  return true;
}

}  // namespace iohost
