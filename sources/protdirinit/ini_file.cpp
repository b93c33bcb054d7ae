// Single values of an INI text file, read and written the way the Windows profile functions do.
#include "ini_file.h"

#include <fstream>
#include <vector>

#include "path_names.h"
#include "platform/files.h"

namespace protdir {
namespace {

// Reads or changes one INI value by loading the whole file as a list of lines. loadLines splits
// the text and notes its line ends, findSection finds the heading, and keyAndValue examines the
// lines up to the next heading. IniFile::write edits the list and saveLines writes all of it back,
// with Lines carrying the text and line-end details between the steps.
struct Lines {
  std::vector<std::string> text;  // without line ends
  bool crlf = true;               // line ends used when writing back
  bool finalNewline = true;       // whether the last line had a line end
};

bool loadLines(const std::string& path, Lines* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool sawCrlf = false;
  out->finalNewline = true;
  while (std::getline(in, line)) {
    // One CR LF is enough to mark the file, so a file with mixed line ends is saved with CR LF
    // throughout.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      sawCrlf = true;
    }
    out->text.push_back(line);
    // getline reaches the end of the file while reading a line only if that line has no line end:
    // "a\nb" clears the flag, "a\nb\n" does not.
    if (in.eof()) out->finalNewline = false;
  }
  out->crlf = sawCrlf || out->text.empty();
  return !in.bad();
}

std::string trim(const std::string& s) {
  const char* blanks = " \t";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const std::size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> sectionName(const std::string& line) {
  const std::string t = trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  // Text after the ']' is ignored, and a heading without one runs to the end of the line: "[abc"
  // names abc.
  return trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool isComment(const std::string& line) {
  const std::string t = trim(line);
  return !t.empty() && t.front() == ';';
}

// Splits a "key=value" line; false for lines without '='.
bool keyAndValue(const std::string& line, std::string* key, std::string* value) {
  if (isComment(line)) return false;
  // The first '=' splits the line, so "a=b=c" has key a and value b=c.
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return true;
}

std::string unquote(const std::string& value) {
  // The length test keeps a lone quote from matching itself as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Index of the "[section]" line, or text.size() when missing.
std::size_t findSection(const Lines& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.text.size(); ++i) {
    const auto name = sectionName(lines.text[i]);
    if (name && equalIgnoringAsciiCase(*name, section)) return i;
  }
  return lines.text.size();
}

bool hasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

bool saveLines(const std::string& path, const Lines& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const char* end = lines.crlf ? "\r\n" : "\n";
  for (std::size_t i = 0; i < lines.text.size(); ++i) {
    out << lines.text[i];
    if (i + 1 < lines.text.size() || lines.finalNewline) out << end;
  }
  // Closing before the test lets a failure of the last buffered write show up in the result.
  out.close();
  return !out.fail();
}

}  // namespace

std::optional<std::string> IniFile::read(const std::string& section, const std::string& key) const {
  Lines lines;
  if (!loadLines(path_, &lines)) return std::nullopt;
  const std::size_t start = findSection(lines, section);
  // For a missing section start is text.size(), so the loop does not run and the result is
  // nullopt.
  for (std::size_t i = start + 1; i < lines.text.size(); ++i) {
    if (sectionName(lines.text[i])) break;
    std::string k, v;
    if (keyAndValue(lines.text[i], &k, &v) && equalIgnoringAsciiCase(k, key)) return unquote(v);
  }
  return std::nullopt;
}

bool IniFile::write(const std::string& section, const std::string& key,
                    const std::string& value) const {
  // A ']' in the section would end its heading early, and later lookups would not find the full
  // name.
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
      key.find('=') != std::string::npos || section.find(']') != std::string::npos) {
    return false;
  }
  Lines lines;
  // A missing file is written new; a file that exists but cannot be read is left alone.
  if (!loadLines(path_, &lines) && plat::fileExists(path_)) return false;
  lines.finalNewline = true;
  const std::size_t start = findSection(lines, section);
  if (start == lines.text.size()) {
    lines.text.push_back("[" + section + "]");
    lines.text.push_back(key + "=" + value);
    return saveLines(path_, lines);
  }
  std::size_t insertAt = start + 1;
  for (std::size_t i = start + 1; i < lines.text.size(); ++i) {
    if (sectionName(lines.text[i])) break;
    std::string k, v;
    if (keyAndValue(lines.text[i], &k, &v) && equalIgnoringAsciiCase(k, key)) {
      // The key keeps the spelling found in the file, while blanks around the '=' and quotes
      // around the old value go.
      lines.text[i] = k + "=" + value;
      return saveLines(path_, lines);
    }
    // New keys go after the section's last non-blank line. With "[a]", "x=1", "" and "[b]",
    // insertAt is 2, so the blank line stays in front of "[b]".
    if (!trim(lines.text[i]).empty()) insertAt = i + 1;
  }
  lines.text.insert(lines.text.begin() + static_cast<std::ptrdiff_t>(insertAt), key + "=" + value);
  return saveLines(path_, lines);
}

}  // namespace protdir
