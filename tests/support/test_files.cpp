// Scratch folders and files for tests.
#include "test_files.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace zelkmb_test {

// Gives a test a directory of its own, plus whole-file reads and writes in binary mode. The name
// joins the tag, the process id and a counter shared by all tags, so objects alive at the same
// time get different directories. The constructor empties the place before use and the destructor
// removes it.
ScratchDirectory::ScratchDirectory(const std::string& tag) {
  static std::atomic<int> serial{0};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("zmb-" + tag + "-" + std::to_string(plat::processId()) + "-" + std::to_string(serial++));
  // Process ids are reused, so a run that was killed may have left a directory of this name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  path_ = dir.string();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error code form does not throw for a file system error; an exception leaving a destructor
  // would end the program.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::file(const std::string& name) const {
  return path_ + plat::pathSeparator() + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zelkmb_test
