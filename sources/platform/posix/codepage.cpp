// Code-page conversions on POSIX: ANSI is Windows-1252, OEM is CP850, wide is UTF-16.
#include "platform/codepage.h"

#include "internal.h"
#include "platform/last_error.h"

namespace plat {
namespace {

// OEM to ANSI keeps characters both code pages have; the others take the nearest ANSI look,
// as the Windows best-fit tables do for box drawing and shades.
unsigned char bestFitAnsi(char16_t c) {
  // Only the plain single and double lines keep their direction: 0x2550 gives '-', 0x2551 gives
  // '|', and a corner such as 0x2554 gives '+'.
  if (c >= 0x2500 && c < 0x2580) {
    static const char16_t horizontal[] = {0x2500, 0x2550};
    static const char16_t vertical[] = {0x2502, 0x2551};
    for (char16_t h : horizontal) {
      if (c == h) return '-';
    }
    for (char16_t v : vertical) {
      if (c == v) return '|';
    }
    return '+';
  }
  if (c >= 0x2580 && c < 0x25A0) return '#';  // blocks and shades
  if (c == 0x0131) return 'i';                // dotless i
  return '?';
}

// Reached only when the CP850 lookup finds no byte. Each answer is one ASCII character, so the
// converted text keeps its length; a character not listed, such as 0x20AC, becomes '?'.
unsigned char bestFitOem(char16_t c) {
  switch (c) {
    case 0x201A:
      return ',';
    case 0x201E:
    case 0x201C:
    case 0x201D:
      return '"';
    case 0x2018:
    case 0x2019:
      return '\'';
    case 0x2013:
    case 0x2014:
      return '-';
    case 0x02DC:
      return '~';
    case 0x2039:
      return '<';
    case 0x203A:
      return '>';
    case 0x0160:
      return 'S';
    case 0x0161:
      return 's';
    case 0x017D:
      return 'Z';
    case 0x017E:
      return 'z';
    case 0x0178:
      return 'Y';
    case 0x0152:
      return 'O';
    case 0x0153:
      return 'o';
    default:
      return '?';
  }
}

}  // namespace

// Writes one UTF-16 unit per input byte; only a null out makes it fail.
bool ansiToWide(const std::string& in, std::u16string* out) {
  if (out == nullptr) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  out->clear();
  for (char c : in) out->push_back(detail::cp1252ToUnicode(static_cast<unsigned char>(c)));
  return true;
}

// An unmappable unit does not stop the loop: it becomes '?' and the rest is still converted, so
// out has the input's length even when the result is false. Units are looked up singly, so a
// surrogate pair counts as two.
bool wideToAnsi(const std::u16string& in, std::string* out) {
  if (out == nullptr) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  out->clear();
  bool exact = true;
  for (char16_t c : in) {
    int b = detail::unicodeToCp1252(c);
    if (b < 0) {
      exact = false;
      b = '?';
    }
    out->push_back(static_cast<char>(b));
  }
  // On success the last-error value is left as it was.
  if (!exact) setLastError(kErrorNoUnicodeTranslation);
  return exact;
}

// Goes through Unicode, with the best fit used only when ANSI has no such character: byte 0xC9 is
// 0x2554 in CP850, which ends as '+'.
std::string oemToAnsi(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    char16_t u = detail::cp850ToUnicode(static_cast<unsigned char>(c));
    int b = detail::unicodeToCp1252(u);
    out.push_back(static_cast<char>(b >= 0 ? b : bestFitAnsi(u)));
  }
  return out;
}

// The same route in reverse: ANSI byte 0x93 is 0x201C, which ends as a plain double quote.
std::string ansiToOem(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    char16_t u = detail::cp1252ToUnicode(static_cast<unsigned char>(c));
    int b = detail::unicodeToCp850(u);
    out.push_back(static_cast<char>(b >= 0 ? b : bestFitOem(u)));
  }
  return out;
}

std::string ansiToUtf8(const std::string& in) {
  std::string out;
  for (char c : in) {
    char16_t u = detail::cp1252ToUnicode(static_cast<unsigned char>(c));
    // The value picks the sequence length. Byte 0xE9 stays 0xE9 in Unicode and takes two bytes:
    // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      // Byte 0x80 is 0x20AC and gives 0xE2 0x82 0xAC. Three bytes are enough for any Windows-1252
      // character, so there is no four-byte case.
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

}  // namespace plat
