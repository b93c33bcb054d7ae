// Reading the host's ini file.
#include "iohost/ini_file.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace iohost {

// Reads ini text into a map from section and key to value, and answers lookups with a fallback.
// load() reads the file and passes its text to parse(), which fills values_; text(), number() and
// set() reach the same map through keyOf(), so section and key names match without regard to case.
const char kIniFileName[] = "citect.ini";

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Also removes the carriage return that a file with CRLF line ends leaves on each line, as load()
// opens it in binary mode.
std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Removes one matching pair: "'a'" in single quotes gives a, while a lone quote or an unequal pair
// stays as it is.
std::string unquote(const std::string& s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

}  // namespace

// Text after the number is ignored, so "12ms" gives 12 and "-0x10" gives -16. Without a digit it
// returns false and leaves *out untouched.
bool parseLeadingNumber(const std::string& text, std::int32_t* out) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  // The prefix counts only with a hex digit behind it; "0x" alone is read as decimal 0 and stops
  // at the x.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    base = 16;
    i += 2;
  }
  std::int64_t value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      break;
    }
    any = true;
    // Further digits are skipped once the value reaches 2^40, so it stays far inside 64 bits and
    // is still large enough to be clamped to the 32-bit limit below.
    if (value < (std::int64_t{1} << 40)) value = value * base + digit;  // saturates below
  }
  if (!any) return false;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *out = static_cast<std::int32_t>(value);
  return true;
}

bool IniFile::load(const std::string& path) {
  // Cleared before the file is opened, so a failed load leaves no values from an earlier one.
  values_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  parse(text.str());
  return true;
}

void IniFile::parse(const std::string& text) {
  values_.clear();
  std::istringstream in(text);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      std::size_t close = t.find(']');
      // A header without its closing bracket takes the rest of the line as the section name.
      section = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    if (key.empty()) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    values_.emplace(keyOf(section, key), unquote(trim(t.substr(eq + 1))));  // first one wins
  }
}

bool IniFile::has(const std::string& section, const std::string& key) const {
  return values_.count(keyOf(section, key)) != 0;
}

// A key that is present with an empty value returns the empty text, not the fallback.
std::string IniFile::text(const std::string& section, const std::string& key,
                          const std::string& fallback) const {
  auto it = values_.find(keyOf(section, key));
  return it == values_.end() ? fallback : it->second;
}

std::int32_t IniFile::number(const std::string& section, const std::string& key,
                             std::int32_t fallback) const {
  auto it = values_.find(keyOf(section, key));
  std::int32_t value = fallback;
  if (it == values_.end() || !parseLeadingNumber(it->second, &value)) return fallback;
  return value;
}

// Replaces an existing value, unlike parse(), and stores it without trimming or unquoting.
void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  values_[keyOf(section, key)] = value;
}

// parse() splits at newlines, so neither part can contain one there; the separator keeps section
// "a", key "bc" apart from section "ab", key "c".
std::string IniFile::keyOf(const std::string& section, const std::string& key) {
  return lowerAscii(section) + '\n' + lowerAscii(key);
}

}  // namespace iohost
