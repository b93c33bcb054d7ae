// TXInifile, the tool's INI component: its file name and its typed reads and writes.
#include "ini_component.h"

#include <limits>

#include "platform/files.h"

namespace protdir {

// Holds the name and path of one INI file and converts its text values to and from strings, 32-bit
// numbers and directories. SetIniFilename or UseIniFile fills file_, which the reads and writes
// depend on. The number and path methods build on the string access, with parseIniLong and
// normaliseDirectory doing the conversion.
TXInifile::TXInifile(std::string windowsDirectory, PathStyle style)
    : windowsDirectory_(std::move(windowsDirectory)), style_(style) {}

void TXInifile::SetIniFilename(const std::string& text) {
  iniFilename_ = lowerAscii(text);
  const std::string dir = windowsDirectory_.empty() ? plat::windowsDirectory() : windowsDirectory_;
  // The path keeps the letter case of text. It uses the platform's style, not style_, which
  // applies to directory values stored in the file.
  file_.emplace(joinPath(dir, fileNamePart(text), platformPathStyle()));
}

void TXInifile::UseIniFile(const std::string& fullPath) {
  iniFilename_ = lowerAscii(fileNamePart(fullPath));
  file_.emplace(fullPath);
}

std::string TXInifile::FileName() const {
  return file_ ? file_->path() : std::string();
}

std::string TXInifile::ReadiniString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const {
  if (!file_) return defaultValue;
  return file_->read(section, key).value_or(defaultValue);
}

bool TXInifile::WriteiniString(const std::string& section, const std::string& key,
                               const std::string& value) const {
  // Testing file_ first keeps an empty optional from being dereferenced.
  return file_ && file_->write(section, key, value);
}

std::int32_t TXInifile::ReadiniLong(const std::string& section, const std::string& key,
                                    std::int32_t defaultValue) const {
  if (!file_) return defaultValue;
  const auto text = file_->read(section, key);
  if (!text) return defaultValue;
  return parseIniLong(*text).value_or(defaultValue);
}

bool TXInifile::WriteiniLong(const std::string& section, const std::string& key,
                             std::int32_t value) const {
  return WriteiniString(section, key, std::to_string(value));
}

std::string TXInifile::ReadiniPath(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const {
  // The default is normalised too, so callers get the same form from either source.
  return normaliseDirectory(ReadiniString(section, key, defaultValue), style_);
}

bool TXInifile::WriteiniPath(const std::string& section, const std::string& key,
                             const std::string& value) const {
  return WriteiniString(section, key, normaliseDirectory(value, style_));
}

std::optional<std::int32_t> parseIniLong(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  // One sign is accepted, and only before the prefix: "-0x10" is -16, while "0x-10" is refused.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // No digits are left: this refuses "", "-", "$" and "0x".
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    // Stopping here keeps the next multiplication far from 64-bit overflow, however long the text.
    // The exact limits are checked below.
    if (magnitude > 0x100000000ull) return std::nullopt;
  }
  // Hexadecimal values name the 32 bits directly (0xFFFFFFFF is -1); decimal ones must fit.
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    const auto value = static_cast<std::int32_t>(bits);
    // Negation is done unsigned, where wrapping is defined: "-0x1" gives 0u - 1 = 0xFFFFFFFF,
    // which is -1.
    return negative ? static_cast<std::int32_t>(0u - bits) : value;
  }
  // The sign is applied in 64 bits before the range check, because 2147483648 fits only as a
  // negative number.
  const std::int64_t signedValue =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (signedValue < std::numeric_limits<std::int32_t>::min() ||
      signedValue > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace protdir
