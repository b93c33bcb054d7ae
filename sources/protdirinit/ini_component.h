// TXInifile: the INI component of the tool. Its INI file lives in the Windows directory; the
// component keeps the name it was given and reads and writes strings, numbers and directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ini_file.h"
#include "path_names.h"

namespace protdir {

class TXInifile {
 public:
  // windowsDirectory: where IniFilename is looked up; empty means the platform's Windows
  // directory at the time the name is set. style: how ReadiniPath/WriteiniPath normalise.
  explicit TXInifile(std::string windowsDirectory = std::string(),
                     PathStyle style = platformPathStyle());

  // The name as given, letters A to Z in lower case.
  const std::string& IniFilename() const { return iniFilename_; }
  // Stores the name (lower-cased) and opens the file with the name's file-name part in the
  // Windows directory; a directory part of the text is ignored. Replaces an earlier file.
  void SetIniFilename(const std::string& text);
  // Opens exactly the given file, for front ends that let the user name another INI file.
  // IniFilename() becomes the lower-cased file-name part.
  void UseIniFile(const std::string& fullPath);
  // Full name of the file in use; empty before a name was set.
  std::string FileName() const;

  // Before a name was set, reads give their default and writes return false.
  std::string ReadiniString(const std::string& section, const std::string& key,
                            const std::string& defaultValue) const;
  bool WriteiniString(const std::string& section, const std::string& key,
                      const std::string& value) const;
  // Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$"; the default for an
  // empty, malformed or out-of-range (32-bit) value.
  std::int32_t ReadiniLong(const std::string& section, const std::string& key,
                           std::int32_t defaultValue) const;
  bool WriteiniLong(const std::string& section, const std::string& key, std::int32_t value) const;
  // A non-empty value is normalised as a directory (see PathStyle).
  std::string ReadiniPath(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
  bool WriteiniPath(const std::string& section, const std::string& key,
                    const std::string& value) const;

 private:
  std::string windowsDirectory_;
  PathStyle style_;
  std::string iniFilename_;
  std::optional<IniFile> file_;
};

// The 32-bit number of an INI value (see ReadiniLong); nullopt when it is not one.
std::optional<std::int32_t> parseIniLong(const std::string& text);

}  // namespace protdir
