// Text helpers for file names and directories in both path styles.
#include "path_names.h"

#include "platform/files.h"

namespace protdir {
namespace {

bool isNameBoundary(char c) {
  // The colon counts so that a drive prefix is split off even without a separator: "C:a.dbf" has
  // the name "a.dbf".
  return c == '\\' || c == '/' || c == ':';
}

char separatorOf(PathStyle style) {
  return style == PathStyle::Windows ? '\\' : '/';
}

}  // namespace

PathStyle platformPathStyle() {
  return plat::pathSeparator() == '\\' ? PathStyle::Windows : PathStyle::Posix;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return lowerAscii(a) == lowerAscii(b);
}

std::string fileNamePart(const std::string& path) {
  // i stands one past the tested character, so the unsigned index never drops below zero and
  // substr(i) starts right after the boundary. For "C:\bin\Protdir.dbf" the loop stops at i = 7; a
  // path that ends in a separator gives an empty name.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isNameBoundary(path[i - 1])) return path.substr(i);
  }
  return path;
}

std::string directoryPart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isNameBoundary(path[i - 1])) return path.substr(0, i);
  }
  return std::string();
}

std::string normaliseDirectory(const std::string& value, PathStyle style) {
  // Without this test an empty value would become a lone separator, which names the root
  // directory.
  if (value.empty()) return value;
  std::string result = value;
  const char separator = separatorOf(style);
  if (result.back() != separator) result.push_back(separator);
  return style == PathStyle::Windows ? lowerAscii(result) : result;
}

std::string joinPath(const std::string& dir, const std::string& name, PathStyle style) {
  if (dir.empty()) return name;
  const char last = dir.back();
  // Under Windows nothing is put after a colon, because "C:name" is relative to the drive's
  // current directory while "C:\name" is in its root.
  if (last == separatorOf(style) || (style == PathStyle::Windows && (last == '/' || last == ':'))) {
    return dir + name;
  }
  return dir + separatorOf(style) + name;
}

}  // namespace protdir
