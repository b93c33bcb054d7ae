// Reading and writing single values of an INI text file ("[section]" lines and "key=value"
// lines), the way the Windows profile functions treat them:
//  - section and key names are compared without regard to ASCII case;
//  - blanks around names and values are dropped, and one pair of matching quotes (" or ')
//    around a value is removed;
//  - lines starting with ';' are comments; the first matching section and key count.
// The file is read on every access; nothing is cached.
#pragma once

#include <optional>
#include <string>

namespace protdir {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The value of key in section; nullopt when the file, the section or the key is missing.
  std::optional<std::string> read(const std::string& section, const std::string& key) const;

  // Sets key in section to value: the key's line is replaced, or a line is added at the end of
  // the section, or the section is added at the end of the file; the file is created when
  // missing. The other lines are kept as they were, with the file's line ends (CR LF for a new
  // file). Returns false when the file cannot be written or when a name or the value holds a line
  // break (or the key an '='), which would change other entries.
  bool write(const std::string& section, const std::string& key, const std::string& value) const;

 private:
  std::string path_;
};

}  // namespace protdir
