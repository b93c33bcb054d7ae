// The host's configuration file: [section] headers and key=value lines, read the way the SCADA
// host's profile functions read them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace iohost {

// The file name the SCADA host gives its configuration; used when no ini file is named.
extern const char kIniFileName[];

// A parsed ini file. Section and key names match without regard to ASCII case; the first
// occurrence of a key in a section wins (later sections of the same name add keys). Lines whose
// first non-blank character is ';' or '#' are comments. Blanks around names and values are
// dropped, and one pair of matching quotes around a value is removed.
class IniFile {
 public:
  // Replaces the contents with the file's; false when it cannot be read (contents then empty).
  bool load(const std::string& path);
  // Replaces the contents with the given text.
  void parse(const std::string& text);
  bool has(const std::string& section, const std::string& key) const;
  std::string text(const std::string& section, const std::string& key,
                   const std::string& fallback) const;
  // The value's leading decimal number (optional sign; "0x" for hexadecimal), clamped to 32 bits;
  // the fallback when the key is missing or its value does not start with a number.
  std::int32_t number(const std::string& section, const std::string& key,
                      std::int32_t fallback) const;
  // Sets (or overrides) a value, for tests and command-line overrides.
  void set(const std::string& section, const std::string& key, const std::string& value);

 private:
  static std::string keyOf(const std::string& section, const std::string& key);
  std::map<std::string, std::string> values_;
};

// The leading number of a text as IniFile::number reads it; false when there is none.
bool parseLeadingNumber(const std::string& text, std::int32_t* out);

}  // namespace iohost
