// Reading the configuration file: lines into sections, sections to their parsers.
#include "rtu_sim/config_file.h"

#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace rtusim {
namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  // A string of blanks alone has no first character to keep and gives the empty string; without
  // this test the substr below would start at npos and throw.
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Expects a line that is not empty and starts with '[', which parseConfigText has checked.
// "[sampling 3]" gives kind "sampling" and argument "3"; a lone "[" fails the first test, since
// its last character is not ']'.
bool header(const std::string& line, int number, ConfigSection* out, ConfigError* error) {
  if (line.back() != ']') {
    *error = {number, "a section header ends with ']'"};
    return false;
  }
  std::string inside = trim(line.substr(1, line.size() - 2));
  std::size_t blank = inside.find_first_of(" \t");
  // With no blank inside the brackets, blank is npos and substr takes the whole text as the kind.
  out->kind = trim(inside.substr(0, blank));
  out->argument = blank == std::string::npos ? std::string() : trim(inside.substr(blank));
  out->line = number;
  if (out->kind.empty()) {
    *error = {number, "a section header needs a kind: [KIND] or [KIND STATION]"};
    return false;
  }
  return true;
}

// Drops a trailing comment: '#' or ';' after a blank, outside double quotes.
std::string stripTrailingComment(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Inside quotes a backslash hides the next character, so an escaped quote does not end the
    // quoted part and a '#' after it still belongs to the value.
    if (c == '\\' && quoted) {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '#' || c == ';') && i > 0 &&
               (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

}  // namespace

// Adding a kind that is already there replaces its parser and its help text.
void ConfigRegistry::add(const std::string& kind, SectionParser parser, const std::string& help) {
  kinds_[kind] = {std::move(parser), help};
}

const SectionParser* ConfigRegistry::find(const std::string& kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? nullptr : &it->second.first;
}

std::string ConfigRegistry::help() const {
  std::string text;
  for (const auto& k : kinds_) text += k.second.second;
  return text;
}

bool parseConfigText(const std::string& text, std::vector<ConfigSection>* sections,
                     ConfigError* error) {
  sections->clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = trim(raw);
    // Whole-line comments are tested here because stripTrailingComment() leaves a marker in the
    // first column alone. What passes starts with a character that is neither blank nor a marker,
    // so the line is still not empty after the stripping and line[0] below exists.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    line = trim(stripTrailingComment(line));
    if (line[0] == '[') {
      ConfigSection section;
      if (!header(line, number, &section, error)) return false;
      sections->push_back(section);
      continue;
    }
    // The first '=' splits the entry, so a value may itself contain '=': "a = b=c" gives key "a"
    // and value "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = {number, "expected [KIND], KEY = VALUE or a comment"};
      return false;
    }
    if (sections->empty()) {
      *error = {number, "an entry before the first [KIND] header"};
      return false;
    }
    ConfigEntry entry{trim(line.substr(0, eq)), trim(line.substr(eq + 1)), number};
    if (entry.key.empty()) {
      *error = {number, "an entry needs a key before '='"};
      return false;
    }
    sections->back().entries.push_back(entry);
  }
  return true;
}

// Sections take effect one by one in file order. When one is refused, the sections before it have
// already changed the model and stay applied.
bool applyConfig(const std::vector<ConfigSection>& sections, const ConfigRegistry& registry,
                 RtuModel& model, ConfigError* error) {
  for (const ConfigSection& section : sections) {
    const SectionParser* parser = registry.find(section.kind);
    if (!parser) {
      *error = {section.line, "unknown section kind '" + section.kind + "'"};
      return false;
    }
    if (!(*parser)(section, model, error)) return false;
  }
  return true;
}

bool loadConfigText(const std::string& text, RtuModel& model, std::string* error) {
  std::vector<ConfigSection> sections;
  ConfigError e;
  // The whole text is parsed before any section is applied, so a syntax error on the last line
  // leaves the model untouched.
  if (parseConfigText(text, &sections, &e) && applyConfig(sections, configRegistry(), model, &e)) {
    return true;
  }
  *error = "line " + std::to_string(e.line) + ": " + e.message;
  return false;
}

bool loadConfigFile(const std::string& path, RtuModel& model, std::string* error) {
  // A directory opens as a stream that reads nothing, which would pass as an empty file.
  if (plat::directoryExists(path)) {
    *error = path + ": is a directory, not a configuration file";
    return false;
  }
  // Binary mode may leave a carriage return at the end of each line; trim() counts it as a blank
  // and removes it.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = path + ": cannot read the file";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::vector<ConfigSection> sections;
  ConfigError e;
  if (parseConfigText(text.str(), &sections, &e) &&
      applyConfig(sections, configRegistry(), model, &e)) {
    return true;
  }
  *error = path + ":" + std::to_string(e.line) + ": " + e.message;
  return false;
}

}  // namespace rtusim
