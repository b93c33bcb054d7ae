// Values of configuration entries: numbers, texts, bytes, attribute lists, the section's station.
#include <cstdlib>

#include "rtu_sim/config_file.h"

namespace rtusim {
namespace {

// Returns 0..15, or -1 for a character that is no hexadecimal digit, so callers can test for a
// negative result.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of a number without sign: decimal, or hexadecimal after 0x.
bool magnitude(const std::string& text, std::uint64_t* out) {
  // More than two characters are required, so a bare "0x" is read as decimal and fails at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::size_t i = hex ? 2 : 0;
  if (i >= text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    std::uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, since the product could wrap unnoticed. For decimal,
    // 1844674407370955161 may still take the digit 5, giving exactly UINT64_MAX, but not 6.
    if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / base) return false;
    v = v * base + static_cast<std::uint64_t>(d);
  }
  *out = v;
  return true;
}

// On entry *i is at the backslash; on success it is left at the last character used, so that the
// ++i in configText's loop moves to the next one.
bool escape(const std::string& v, std::size_t* i, std::string* out) {
  if (*i + 1 >= v.size()) return false;
  char c = v[++*i];
  switch (c) {
    case '\\':
    case '"':
      out->push_back(c);
      return true;
    case 'n':
      out->push_back('\n');
      return true;
    case 'r':
      out->push_back('\r');
      return true;
    case 't':
      out->push_back('\t');
      return true;
    case '0':
      out->push_back('\0');
      return true;
    case 'x': {
      // Both digits must lie inside the string. \x41 gives 4 * 16 + 1 = 65, the letter A.
      if (*i + 2 >= v.size()) return false;
      int h = hexDigit(v[*i + 1]), l = hexDigit(v[*i + 2]);
      if (h < 0 || l < 0) return false;
      out->push_back(static_cast<char>(h * 16 + l));
      *i += 2;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// out is written only on success, so callers may leave their variable unset and read it after a
// true result.
bool configNumber(const std::string& text, std::uint64_t max, std::uint64_t* out) {
  std::uint64_t v;
  if (!magnitude(text, &v) || v > max) return false;
  *out = v;
  return true;
}

bool configSigned(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t* out) {
  bool negative = !text.empty() && text[0] == '-';
  std::uint64_t m;
  // Bounding the magnitude by INT64_MAX keeps both the cast and the negation in range. The sign is
  // cut off first, so "-0x10" gives -16, while "--5" and "+5" fail in magnitude.
  if (!magnitude(negative ? text.substr(1) : text, &m) ||
      m > static_cast<std::uint64_t>(INT64_MAX)) {
    return false;
  }
  std::int64_t v = negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// Splits at blanks and tabs outside quotes. Quotes and escapes stay in the words, so name="a b" is
// one word and configText can decode a quoted word later.
std::vector<std::string> configWords(const std::string& value) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ' || value[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t start = i;
    bool quoted = false;
    while (i < value.size() && (quoted || (value[i] != ' ' && value[i] != '\t'))) {
      // Skips the escaped character too, so that \" does not end the quoted part. This can step
      // past the end of the value, which the clamp after the loop corrects.
      if (value[i] == '\\' && quoted) {
        i += 2;
        continue;
      }
      if (value[i] == '"') quoted = !quoted;
      ++i;
    }
    if (i > value.size()) i = value.size();
    words.push_back(value.substr(start, i - start));
  }
  return words;
}

bool configText(const std::string& value, std::string* out) {
  out->clear();
  // Text without an opening quote is taken literally, backslashes included, and an empty value
  // gives an empty text.
  if (value.empty() || value[0] != '"') {
    *out = value;
    return true;
  }
  for (std::size_t i = 1; i < value.size(); ++i) {
    // The closing quote must be the last character; anything after it makes the text invalid.
    if (value[i] == '"') return i + 1 == value.size();
    if (value[i] == '\\') {
      if (!escape(value, &i, out)) return false;
    } else {
      out->push_back(value[i]);
    }
  }
  return false;  // no closing quote
}

bool configBytes(const std::string& value, std::vector<std::uint8_t>* out) {
  out->clear();
  int high = -1;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // high holds the first digit of an unfinished pair, or -1. Blanks may separate bytes but not
      // split one: "0AFF" and "0A FF" are equal, "0 A" fails. An empty value is valid and gives no
      // bytes.
      if (high >= 0) return false;
      continue;
    }
    int d = hexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return high < 0;
}

std::vector<std::pair<std::string, std::string>> configAttributes(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& word : configWords(value)) {
    std::size_t eq = word.find('=');
    // Split at the first equals sign, so a value may contain more of them: a=b=c gives a and b=c.
    // A word without one gets an empty value, and quotes are left in place.
    if (eq == std::string::npos) {
      out.emplace_back(word, std::string());
    } else {
      out.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
  }
  return out;
}

bool configStation(const ConfigSection& section, std::uint8_t* station, ConfigError* error) {
  // A section without an argument means station 1. An explicit 0 is refused below.
  if (section.argument.empty()) {
    *station = 1;
    return true;
  }
  std::uint64_t v;
  if (!configNumber(section.argument, 255, &v) || v == 0) {
    *error = {section.line, "the station of [" + section.kind + " STATION] is 1..255, not '" +
                                section.argument + "'"};
    return false;
  }
  *station = static_cast<std::uint8_t>(v);
  return true;
}

// Always returns false, so a caller can report and fail in one return statement.
bool configFail(const ConfigEntry& entry, const std::string& message, ConfigError* error) {
  *error = {entry.line, entry.key + ": " + message};
  return false;
}

}  // namespace rtusim
